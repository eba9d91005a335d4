#pragma once

#include "model/VideoEntry.h"

#include <QByteArray>
#include <QString>

namespace Quillmark {

// Whether the regular file at `path` holds exactly `bytes`: its size first,
// then its content a piece at a time, so a large video is never held twice.
// A pipe, a device or a missing file holds nothing.
bool fileHoldsBytes(const QString &path, const QByteArray &bytes);

// Whether two videos of a project are one and the same, the rule for every
// way a video comes in (Import Video, a package opened into the project): the
// same file, named by the same full path; or, for a video whose bytes are held
// in memory (from a package), the same bytes, whether the other holds them
// too or in its file. Videos named only by a bare file name without bytes (a
// package from before packages carried them) cannot be told apart and are
// never the same. Reads the file when held bytes meet one: keep it off the
// GUI thread where the file may be large.
bool isSameVideo(const VideoEntry &a, const VideoEntry &b);

} // namespace Quillmark
