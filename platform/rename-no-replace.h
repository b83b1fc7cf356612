#pragma once
// Puts a file or folder under a new name only where nothing is at that name:
// what appears there is never replaced.

namespace platform {

// Moves from (below fromFolder) to to (below toFolder) unless something is
// there: 0, or the errno (EEXIST where something is, EXDEV across file
// systems). Where the file system takes no flags to a rename (NFS), a link
// makes the new name; where it has no links either (vfat, FUSE, and folders
// anywhere), a rename once the name is seen free, the nearest it allows.
int renameNoReplace(int fromFolder, const char *from, int toFolder, const char *to);

} // namespace platform
