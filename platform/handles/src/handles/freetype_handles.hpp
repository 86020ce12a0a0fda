/*
 * Lets UniqueHandle free FreeType libraries and faces; destroy faces first.
 */
#pragma once

#include "handles/unique_handle.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

VELMORA_DEFINE_HANDLE_DELETER(FT_LibraryRec_, FT_Done_FreeType);
VELMORA_DEFINE_HANDLE_DELETER(FT_FaceRec_, FT_Done_Face);
