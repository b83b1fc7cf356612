// Keeps a library target buildable while it has no sources of its own.
