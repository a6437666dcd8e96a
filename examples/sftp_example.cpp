// Example: SFTP upload, download and tree synchronisation (VmSFtp, VmSFtpDir, VmSshKey).
//
// Build it with the small project in examples/sftp/ (find_package(velmora)), or with
// pkg-config:
//   c++ sftp_example.cpp -o sftp_example $(pkg-config --static --cflags --libs velmora)
// Run it as
//   sftp_example HOST PORT USER KEY_FILE KNOWN_HOSTS REMOTE_DIR DIR
// Logs in with the OpenSSH private key KEY_FILE (the server checked against KNOWN_HOSTS, as in
// ssh_example.cpp), creates REMOTE_DIR (relative to the login directory, or absolute), uploads
// a file into it and downloads it again, lists REMOTE_DIR, then synchronises a small local
// tree made under DIR up into REMOTE_DIR/tree and back down into DIR/copy. The last line is
// "sftp example ok".
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <velmora/api/VmString.h>
#include <velmora/sftp/VmSFtp.h>
#include <velmora/sftp/VmSFtpDir.h>
#include <velmora/ssh/VmSshKey.h>

namespace {

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &data) { std::ofstream(path, std::ios::binary) << data; }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 8) {
        std::printf("usage: %s HOST PORT USER KEY_FILE KNOWN_HOSTS REMOTE_DIR DIR\n", argv[0]);
        return 2;
    }
    const std::string remote = argv[6], dir = argv[7];
    VmSshKey key;
    VmString keyText;
    if (!key.LoadText(argv[4], keyText) || !key.FromOpenSshPrivateKey(keyText.getUtf8())) {
        std::printf("could not load the key %s:\n%s\n", argv[4], key.lastErrorText());
        return 1;
    }

    VmSFtp sftp;
    sftp.put_Utf8(true);
    sftp.put_ConnectTimeoutMs(10000);
    sftp.put_IdleTimeoutMs(20000);
    sftp.put_KnownHostsFile(argv[5]);
    sftp.put_RefuseUnknownHosts(true);
    // Connect, authenticate, then start the SFTP subsystem.
    if (!sftp.Connect(argv[1], std::atoi(argv[2])) || !sftp.AuthenticatePk(argv[3], key) || !sftp.InitializeSftp()) {
        std::printf("could not start SFTP:\n%s\n", sftp.lastErrorText());
        return 1;
    }

    // 1. One file up and down again.
    if (!sftp.CreateDir(remote.c_str()))
        std::printf("CreateDir %s failed (it may exist already)\n", remote.c_str());
    const std::string local = dir + "/notes.txt", back = dir + "/notes-back.txt";
    std::string content;
    for (int i = 0; i < 2000; ++i)
        content += "line " + std::to_string(i) + " of the notes\n";
    writeFile(local, content);
    if (!sftp.UploadFileByName((remote + "/notes.txt").c_str(), local.c_str()) ||
        !sftp.DownloadFileByName((remote + "/notes.txt").c_str(), back.c_str())) {
        std::printf("transfer failed:\n%s\n", sftp.lastErrorText());
        return 1;
    }
    if (readAll(back) != content) {
        std::printf("the downloaded file differs from the uploaded one\n");
        return 1;
    }
    std::printf("uploaded and downloaded %d bytes\n", (int)content.size());

    // 2. A listing of the remote directory: open a handle, read it, close it.
    VmString handle;
    if (!sftp.OpenDir(remote.c_str(), handle)) {
        std::printf("OpenDir failed:\n%s\n", sftp.lastErrorText());
        return 1;
    }
    VmSFtpDir *listing = sftp.ReadDir(handle.getUtf8());
    sftp.CloseHandle(handle.getUtf8());
    if (!listing) {
        std::printf("ReadDir failed:\n%s\n", sftp.lastErrorText());
        return 1;
    }
    listing->put_Utf8(true);
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        VmSFtpFile *f = listing->GetFileObject(i);
        if (f) {
            f->put_Utf8(true);
            std::printf("  %-12s %8lld bytes  %s\n", f->filename(), f->get_Size64(), f->lastModifiedTimeStr());
            delete f;
        }
    }
    delete listing;

    // 3. A tree: mode 0 of SyncTreeUpload uploads every file; mode 1 of SyncTreeDownload
    // downloads the files missing locally. Both recurse into subdirectories and create the
    // directories missing on the receiving side.
    const std::string tree = dir + "/tree", copy = dir + "/copy";
    mkdir(tree.c_str(), 0755);
    mkdir((tree + "/sub").c_str(), 0755);
    writeFile(tree + "/a.txt", "alpha\n");
    writeFile(tree + "/sub/b.txt", "beta\n");
    // The remote base directory must exist; the directories below it are created.
    sftp.CreateDir((remote + "/tree").c_str());
    if (!sftp.SyncTreeUpload(tree.c_str(), (remote + "/tree").c_str(), 0, true)) {
        std::printf("SyncTreeUpload failed:\n%s\n", sftp.lastErrorText());
        return 1;
    }
    std::printf("synced up:\n%s\n", sftp.syncedFiles());
    if (!sftp.SyncTreeDownload((remote + "/tree").c_str(), copy.c_str(), 1, true)) {
        std::printf("SyncTreeDownload failed:\n%s\n", sftp.lastErrorText());
        return 1;
    }
    std::printf("synced down:\n%s\n", sftp.syncedFiles());
    if (readAll(copy + "/a.txt") != "alpha\n" || readAll(copy + "/sub/b.txt") != "beta\n") {
        std::printf("the tree did not come back as sent\n");
        return 1;
    }
    sftp.Disconnect();
    std::printf("sftp example ok\n");
    return 0;
}
