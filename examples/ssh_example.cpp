// Example: log in to an SSH server with a private key, the server's host key checked against
// a known_hosts file, run one command and read its output and exit status (VmSsh, VmSshKey).
//
// Build it with the small project in examples/ssh/ (find_package(velmora)), or with
// pkg-config:
//   c++ ssh_example.cpp -o ssh_example $(pkg-config --static --cflags --libs velmora)
// Run it as
//   ssh_example HOST PORT USER KEY_FILE KNOWN_HOSTS COMMAND
// KEY_FILE is an OpenSSH private key (as ssh-keygen writes it, without a passphrase here) whose
// public key is in the user's authorized_keys; KNOWN_HOSTS is an OpenSSH known_hosts file
// that lists the server (a port other than 22 is written "[host]:port"). A server that is
// missing from the file, or listed with another key, is refused before any credential is
// sent. The last line is "ssh example ok" (whatever the command's exit status).
#include <cstdio>
#include <cstdlib>

#include <velmora/api/VmString.h>
#include <velmora/ssh/VmSsh.h>
#include <velmora/ssh/VmSshKey.h>

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::printf("usage: %s HOST PORT USER KEY_FILE KNOWN_HOSTS COMMAND\n", argv[0]);
        return 2;
    }
    // The private key: LoadText reads the file, FromOpenSshPrivateKey parses it.
    VmSshKey key;
    VmString keyText;
    if (!key.LoadText(argv[4], keyText) || !key.FromOpenSshPrivateKey(keyText.getUtf8())) {
        std::printf("could not load the key %s:\n%s\n", argv[4], key.lastErrorText());
        return 1;
    }

    VmSsh ssh;
    ssh.put_Utf8(true);
    ssh.put_ConnectTimeoutMs(10000);
    ssh.put_ReadTimeoutMs(20000);
    ssh.put_KnownHostsFile(argv[5]);
    ssh.put_RefuseUnknownHosts(true);
    ssh.put_StderrToStdout(false); // keep the command's standard error apart
    if (!ssh.Connect(argv[1], std::atoi(argv[2]))) {
        std::printf("Connect failed:\n%s\n", ssh.lastErrorText());
        return 1;
    }
    std::printf("connected, host key %s\n", ssh.hostKeyFingerprintSha256());
    if (!ssh.AuthenticatePk(argv[3], key)) {
        std::printf("AuthenticatePk failed (reason %d):\n%s\n", ssh.get_AuthFailReason(), ssh.lastErrorText());
        return 1;
    }

    // One session channel, one "exec" request, everything read until the server closes it.
    int channel = ssh.OpenSessionChannel();
    if (channel < 0 || !ssh.SendReqExec(channel, argv[6]) || !ssh.ChannelReceiveToClose(channel)) {
        std::printf("running the command failed:\n%s\n", ssh.lastErrorText());
        return 1;
    }
    VmString out, err;
    ssh.GetReceivedText(channel, "utf-8", out);
    ssh.GetReceivedStderrText(channel, "utf-8", err);
    std::printf("stdout: %s", out.getUtf8());
    std::printf("stderr: %s", err.getUtf8());
    if (ssh.ChannelReceivedExitStatus(channel))
        std::printf("exit status: %d\n", ssh.GetChannelExitStatus(channel));
    else
        std::printf("the server sent no exit status\n");
    ssh.ChannelRelease(channel);
    ssh.Disconnect();
    std::printf("ssh example ok\n");
    return 0;
}
