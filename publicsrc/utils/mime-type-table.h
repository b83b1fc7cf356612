#pragma once
// The extension to media type rows of the file-type helpers, in byte order
// of their extensions (generated, see tools/gen-mime-table.py).

struct MimeTypeRow
{
    const char *extension;
    const char *mimeType;
};

extern const MimeTypeRow mimeTypeRows[546];
