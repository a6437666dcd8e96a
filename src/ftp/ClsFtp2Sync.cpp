// ClsFtp2: tree upload and synchronisation of a local tree to the server (PutTree,
// SyncRemoteTree, SyncRemoteTree2, CreatePlan) and the oldest-date setting.
#include "ftp/ClsFtp2.h"

#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

static bool notBuilt(ClsFtp2 &obj, const char *name)
{
    CritSecExitor cs(&obj);
    LogContextExitor ctx(obj, name);
    obj.mlog().LogError("not built");
    return false;
}

bool ClsFtp2::PutTree(XString &, ProgressEvent *) { return notBuilt(*this, "PutTree"); }
bool ClsFtp2::SyncRemoteTree(XString &, int, ProgressEvent *) { return notBuilt(*this, "SyncRemoteTree"); }
bool ClsFtp2::SyncRemoteTree2(XString &, int, bool, bool, ProgressEvent *) { return notBuilt(*this, "SyncRemoteTree2"); }
bool ClsFtp2::CreatePlan(XString &, XString &planOut, ProgressEvent *)
{
    planOut.clear();
    return notBuilt(*this, "CreatePlan");
}
bool ClsFtp2::PutPlan(XString &, XString &, ProgressEvent *) { return notBuilt(*this, "PutPlan"); }

bool ClsFtp2::DownloadTree(XString &, ProgressEvent *) { return notBuilt(*this, "DownloadTree"); }
bool ClsFtp2::SyncLocalTree(XString &, int, ProgressEvent *) { return notBuilt(*this, "SyncLocalTree"); }
bool ClsFtp2::SyncLocalDir(XString &, int, ProgressEvent *) { return notBuilt(*this, "SyncLocalDir"); }
bool ClsFtp2::SyncDeleteRemote(XString &, ProgressEvent *) { return notBuilt(*this, "SyncDeleteRemote"); }
bool ClsFtp2::DirTreeXml(XString &out, ProgressEvent *)
{
    out.clear();
    return notBuilt(*this, "DirTreeXml");
}
bool ClsFtp2::DeleteTree(ProgressEvent *) { return notBuilt(*this, "DeleteTree"); }
int ClsFtp2::DeleteMatching(XString &, ProgressEvent *) { return notBuilt(*this, "DeleteMatching") ? 0 : -1; }
int ClsFtp2::MGetFiles(XString &, XString &, ProgressEvent *) { return notBuilt(*this, "MGetFiles") ? 0 : -1; }
int ClsFtp2::MPutFiles(XString &, ProgressEvent *) { return notBuilt(*this, "MPutFiles") ? 0 : -1; }

} // namespace velmora
