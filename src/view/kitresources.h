#pragma once

// The kit's images sit in a resource file of the static core library, which the
// linker drops unless something refers to it: whatever loads them calls this first.
void initKitResources();
