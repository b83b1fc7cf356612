#pragma once
// Work over many items on the GUI thread (the sources of a copy or move)
// runs in slices this long, each followed by a turn of the event loop, so
// that other peers are served meanwhile.
constexpr int kMainThreadSliceMs = 10;
