#pragma once
#include <cstdio>

// Diagnostics for developers (never messages for the user). Every line goes
// to the stream chosen by the front end: standard output by default, nullptr
// silences them.
void SetLogStream(std::FILE* pStream);
void CorvexLog(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
