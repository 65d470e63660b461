#pragma once
// The program's resources that are not dialog templates: the string table
// and icon 128 (its pictures are compiled into the program).
#include <string>

// Makes icon 128 known to the window layer; call before the main dialog is
// constructed. Calling it again does no harm.
void RegisterCorvexResources();

// The string resource nID, or the empty text when there is none.
std::string LoadResourceString(unsigned nID);
