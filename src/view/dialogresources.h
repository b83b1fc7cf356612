#pragma once

// The images of the settings, version, upgrade and drive-letter dialogs and of the
// table widget sit in their own resource file of the static core library: whatever
// loads them calls this first.
void initDialogResources();
