#pragma once

// The images and the translation of the user interface sit in resource files of the static core
// library, which the linker drops unless something refers to them: whatever
// loads them calls this first.
void initKitResources();
