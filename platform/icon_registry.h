#pragma once
// Icon resources: an icon number bound to its pictures (PNG files or Qt resource paths, one per
// size). Registered icons stay loaded until the process ends.
#include <string>
#include <vector>

#include "platform/platform_types.h"

void RegisterIconResource(UINT nIDResource, const std::vector<std::string>& imagePaths);
HICON FindIconResource(UINT nIDResource);
