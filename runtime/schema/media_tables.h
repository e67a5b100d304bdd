// Final (version 74) statements of the media cache and reuse tables. A media content identity is
// 64 lower-case hexadecimal digits.
#pragma once

#include "schema/schema_object.h"

namespace vesk::runtime::schema {

extern const SchemaObject runtimeMediaCacheEntries;
extern const SchemaObject runtimeMediaSourceAliases;
extern const SchemaObject runtimeMediaSourceAliasesContent;
extern const SchemaObject runtimeMediaReuseMaterials;

}  // namespace vesk::runtime::schema
