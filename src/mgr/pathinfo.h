#pragma once
// Status of one drive item as the bridge reports it. Only the four integers
// cross the bridge; the two existence flags stay on this side.

#include <QtGlobal>

struct PathInfo
{
    qint32 is_dir = 0;
    qint32 remote_changed = 0;
    qint32 local_changed = 0;
    qint32 status = 0; // 1 remote .. 7 conflict
    bool local_exists = false;
    bool remote_exists = false;
};
