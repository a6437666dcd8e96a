// The frame of one ClsSFtp method that talks to the server: SshSessionFrame (the object's
// lock, a log context named after the method, the progress monitor and the socket
// parameters), whose lines are "SshVersion" and "SftpVersion". Internal to the ClsSFtp files.
#pragma once

#include "sftp/ClsSFtp.h"
#include "ssh/SshSessionFrame.h"

namespace velmora {

struct ClsSFtpFrame : SshSessionFrame {
    ClsSFtpFrame(ClsSFtp &s, const char *name, ProgressEvent *ev) : SshSessionFrame(s, name, ev) {}
};

} // namespace velmora
