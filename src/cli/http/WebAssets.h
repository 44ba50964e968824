#pragma once

#include "cli/http/WebReply.h"

#include <span>

// The page's own files: the path each is served at, the resource it is
// built into the program as, and its type.
struct WebAsset {
    const char *Path;
    const char *Resource;
    const char *Type;

    WebReply Answer() const;
};

std::span<const WebAsset> WebAssets();
