#!/usr/bin/env python3
"""Generates the members of the VmSFtp handle from one table of its methods and properties.

Checks src/sftp/VmSFtp.h, the handle's declaration: its code must be what the table makes (the
header itself is kept by hand, since its reference comments live there). Writes:
  src/sftp/VmSFtpMembers.inc   the synchronous methods and the lower-case forms
  src/sftp/VmSFtpAsync.inc     the Async twins
  src/sftp/SFtpTasks.h/.inc    the task functions fn_sftp_<name in lower case>
  tests/sftp/VmSFtpTable.inc   the table the handle tests walk (names, argument kinds in
                               order, results, the LastMethodSuccess rules, twins and their
                               task functions, a call of every member)

A member whose ClsSFtp method (or property getter) is declared neither in src/sftp/ClsSFtp.h
nor in src/ssh/ClsSshSession.h (the SSH connection part ClsSFtp is built on) is left out of
the handle and listed in the table as absent, so the handle always builds.

Run from the top of the tree: python3 tools/vmsftp/gen_vmsftp.py
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from handlegen import common as hg  # noqa: E402


# ---- Argument kinds ----
# s text in, i int, b bool, ll 64-bit int, bytes VmByteData& in, os VmString& out,
# obytes VmByteData& out, sti SYSTEMTIME& in, sto SYSTEMTIME& out, and the handle arguments:
HANDLE_ARGS = {
    'bd': ('VmBinData', 'ClsBinData'),
    'sb': ('VmStringBuilder', 'ClsStringBuilder'),
    'secure': ('VmSecureString', 'ClsSecureString'),
    'dt': ('VmDateTime', 'ClsDateTime'),
    'key': ('VmSshKey', 'ClsSshKey'),
    'ssh': ('VmSsh', 'ClsSsh'),
}

# ---- Methods ----
# (name, [(kind, argname)], result, shape, task)
#   result: bool int ll void newdt newdir
#   shape:  bool       LastMethodSuccess = the result (also with a text or byte output)
#           untouched  the bool shape without LastMethodSuccess (ReadFileBd)
#           object     true exactly when a new handle is returned
#           count      -1 on an invalid handle, LastMethodSuccess untouched
#           count64    -1 on an invalid handle, LastMethodSuccess set false and left so
#           time       a SYSTEMTIME out (local time), LastMethodSuccess = the result
#           settime    a SYSTEMTIME in (taken as local time), LastMethodSuccess = the result
#           action     LastMethodSuccess true, no result
#           hquery     a question about an open handle: no router, LastMethodSuccess untouched
#           plain      the bool shape without a router (Add64)
#   task:   None | bool | int | string | object | bytes
M = []


def m(name, args, result='bool', shape='bool', task='bool'):
    M.append((name, args, result, shape, task))


S = lambda n: ('s', n)
I = lambda n: ('i', n)
B = lambda n: ('b', n)
OS = lambda n: ('os', n)
PATH = [S('pathOrHandle'), B('bFollowLinks'), B('bIsHandle')]
SETPATH = [S('pathOrHandle'), B('bIsHandle')]

# Connection, authentication and protocol initialisation
m('Connect', [S('domainName'), I('port')])
m('ConnectThroughSsh', [('ssh', 'sshConn'), S('hostname'), I('port')])
m('AuthenticatePw', [S('login'), S('password')])
m('AuthenticatePk', [S('username'), ('key', 'privateKey')])
m('AuthenticatePwPk', [S('username'), S('password'), ('key', 'privateKey')])
m('AuthenticateSecPw', [('secure', 'login'), ('secure', 'password')])
m('AuthenticateSecPwPk', [('secure', 'login'), ('secure', 'password'), ('key', 'privateKey')])
m('InitializeSftp', [])
m('SendIgnore', [])
m('Disconnect', [], 'void', 'action', None)
m('ClearSessionLog', [], 'void', 'action', None)
# Path operations
m('OpenFile', [S('remotePath'), S('access'), S('createDisposition'), OS('outStr')], task='string')
m('OpenDir', [S('path'), OS('outStr')], task='string')
m('CloseHandle', [S('handle')])
m('RemoveFile', [S('filename')])
m('RemoveDir', [S('path')])
m('CreateDir', [S('path')])
m('RenameFileOrDir', [S('oldPath'), S('newPath')])
m('HardLink', [S('oldPath'), S('newPath')])
m('SymLink', [S('oldPath'), S('newPath')])
m('ReadLink', [S('path'), OS('outStr')], task='string')
m('RealPath', [S('originalPath'), S('composePath'), OS('outStr')], task='string')
m('Fsync', [S('handle')])
# Attributes
m('FileExists', [S('remotePath'), B('followLinks')], 'int', 'count', 'int')
m('GetFileSize32', PATH, 'int', 'count', None)
m('GetFileSize64', PATH, 'll', 'count64', None)
m('GetFileSizeStr', PATH + [OS('outStr')], task=None)
m('GetFilePermissions', PATH, 'int', 'count', 'int')
for n in ['GetFileOwner', 'GetFileGroup', 'GetFileCreateTimeStr', 'GetFileLastAccessStr', 'GetFileLastModifiedStr']:
    m(n, PATH + [OS('outStr')], task='string')
for n in ['GetFileCreateDt', 'GetFileLastAccessDt', 'GetFileLastModifiedDt']:
    m(n, PATH, 'newdt', 'object', 'object')
for n in ['GetFileCreateTime', 'GetFileLastAccess', 'GetFileLastModified']:
    m(n, PATH + [('sto', 'outSysTime')], 'bool', 'time', None)
for n in ['SetCreateTime', 'SetLastAccessTime', 'SetLastModifiedTime']:
    m(n, SETPATH + [('sti', 'createDateTime')], 'bool', 'settime', None)
for n in ['SetCreateTimeStr', 'SetLastAccessTimeStr', 'SetLastModifiedTimeStr']:
    m(n, SETPATH + [S('dateTimeStr')])
for n in ['SetCreateDt', 'SetLastAccessDt', 'SetLastModifiedDt']:
    m(n, SETPATH + [('dt', 'dt')])
m('SetOwnerAndGroup', SETPATH + [S('owner'), S('group')])
m('SetPermissions', SETPATH + [I('permissions')])
m('CopyFileAttr', [S('localFilename'), S('remoteFilename'), B('isHandle')])
m('ClearCache', [], 'void', 'action', None)
m('Add64', [S('n1'), S('n2'), OS('outStr')], shape='plain', task=None)
# Transfers
m('DownloadFileByName', [S('remoteFilePath'), S('localFilePath')])
m('ResumeDownloadFileByName', [S('remoteFilePath'), S('localFilePath')])
m('DownloadFile', [S('handle'), S('toFilename')])
m('DownloadSb', [S('remoteFilePath'), S('charset'), ('sb', 'sb')])
m('DownloadBd', [S('remoteFilePath'), ('bd', 'binData')])
m('UploadFileByName', [S('remoteFilePath'), S('localFilePath')])
m('ResumeUploadFileByName', [S('remoteFilePath'), S('localFilePath')])
m('UploadFile', [S('handle'), S('fromFilename')])
m('UploadSb', [('sb', 'sb'), S('remoteFilePath'), S('charset'), B('includeBom')])
m('UploadBd', [('bd', 'binData'), S('remoteFilePath')])
# Reads and writes on open handles
m('ReadFileBytes', [S('handle'), I('numBytes'), ('obytes', 'outBytes')], task='bytes')
m('ReadFileBytes32', [S('handle'), I('offset'), I('numBytes'), ('obytes', 'outBytes')], task=None)
m('ReadFileBytes64', [S('handle'), ('ll', 'offset'), I('numBytes'), ('obytes', 'outBytes')], task=None)
m('ReadFileBytes64s', [S('handle'), S('offset'), I('numBytes'), ('obytes', 'outBytes')], task=None)
m('ReadFileText', [S('handle'), I('numBytes'), S('charset'), OS('outStr')], task='string')
m('ReadFileText32', [S('handle'), I('offset'), I('numBytes'), S('charset'), OS('outStr')], task=None)
m('ReadFileText64', [S('handle'), ('ll', 'offset'), I('numBytes'), S('charset'), OS('outStr')], task=None)
m('ReadFileText64s', [S('handle'), S('offset'), I('numBytes'), S('charset'), OS('outStr')], task=None)
m('ReadFileBd', [S('handle'), I('maxBytes'), ('bd', 'binData')], shape='untouched')
m('WriteFileBytes', [S('handle'), ('bytes', 'byteData')])
m('WriteFileBytes32', [S('handle'), I('offset'), ('bytes', 'data')], task=None)
m('WriteFileBytes64', [S('handle'), ('ll', 'offset64'), ('bytes', 'data')], task=None)
m('WriteFileBytes64s', [S('handle'), S('offset64'), ('bytes', 'data')], task=None)
m('WriteFileText', [S('handle'), S('charset'), S('textData')])
m('WriteFileText32', [S('handle'), I('offset32'), S('charset'), S('textData')], task=None)
m('WriteFileText64', [S('handle'), ('ll', 'offset64'), S('charset'), S('textData')], task=None)
m('WriteFileText64s', [S('handle'), S('offset64'), S('charset'), S('textData')], task=None)
m('WriteFileBd', [S('handle'), ('bd', 'binData')])
m('AccumulateBytes', [S('handle'), I('maxBytes')], 'int', 'count', 'int')
m('ClearAccumulateBuffer', [], 'void', 'action', None)
m('Eof', [S('handle')], 'bool', 'hquery', None)
m('LastReadFailed', [S('handle')], 'bool', 'hquery', None)
m('LastReadNumBytes', [S('handle')], 'int', 'hquery', None)
# Listings and tree synchronisation
m('ReadDir', [S('handle')], 'newdir', 'object', 'object')
m('SyncTreeUpload', [S('localBaseDir'), S('remoteBaseDir'), I('mode'), B('bRecurse')])
m('SyncTreeDownload', [S('remoteRoot'), S('localRoot'), I('mode'), B('bRecurse')])

# ---- Properties ----
# (name, type, writable, secret, owner)   type: text bool int ulong ll
P = []


def p(name, typ, rw=True, secret=False):
    P.append((name, typ, rw, secret))


p('AbortCurrent', 'bool')
p('AuthFailReason', 'int', False)
p('BandwidthThrottleDown', 'int')
p('BandwidthThrottleUp', 'int')
p('ClientIdentifier', 'text')
p('ClientIpAddress', 'text')
p('ConnectTimeoutMs', 'int')
p('DisconnectCode', 'int', False)
p('DisconnectReason', 'text', False)
p('EnableCache', 'bool')
p('EnableCompression', 'bool')
p('FilenameCharset', 'text')
p('ForceCipher', 'text')
p('ForceV3', 'bool')
p('HeartbeatMs', 'int')
p('HostKeyAlg', 'text')
p('HostKeyFingerprint', 'text', False)
p('HttpProxyAuthMethod', 'text')
p('HttpProxyDomain', 'text')
p('HttpProxyHostname', 'text')
p('HttpProxyPassword', 'text', secret=True)
p('HttpProxyPort', 'int')
p('HttpProxyUsername', 'text')
p('IdleTimeoutMs', 'int')
p('IncludeDotDirs', 'bool')
p('InitializeFailCode', 'int', False)
p('InitializeFailReason', 'text', False)
p('IsConnected', 'bool', False)
p('KeepSessionLog', 'bool')
p('KnownHostsFile', 'text')
p('MaxPacketSize', 'int')
p('PasswordChangeRequested', 'bool', False)
p('PercentDoneScale', 'int')
p('PreferIpv6', 'bool')
p('PreserveDate', 'bool')
p('ProtocolVersion', 'int', False)
p('ReadDirMustMatch', 'text')
p('ReadDirMustNotMatch', 'text')
p('RefuseUnknownHosts', 'bool')
p('ServerIdentifier', 'text', False)
p('SessionLog', 'text', False)
p('SocksHostname', 'text')
p('SocksPassword', 'text', secret=True)
p('SocksPort', 'int')
p('SocksUsername', 'text')
p('SocksVersion', 'int')
p('SoRcvBuf', 'int')
p('SoSndBuf', 'int')
p('SyncCreateAllLocalDirs', 'bool')
p('SyncDirectives', 'text')
p('SyncedFiles', 'text')
p('SyncMustMatch', 'text')
p('SyncMustMatchDir', 'text')
p('SyncMustNotMatch', 'text')
p('SyncMustNotMatchDir', 'text')
p('TcpNoDelay', 'bool')
p('UncommonOptions', 'text')
p('UploadChunkSize', 'int')
p('UtcMode', 'bool')
p('XferByteCount', 'ulong', False)
p('XferByteCount64', 'll', False)

# Inherited members that live outside ClsSFtp.h (always present).
INHERITED = {'AbortCurrent', 'HeartbeatMs', 'PercentDoneScale', 'UncommonOptions', 'BandwidthThrottleDown',
             'BandwidthThrottleUp', 'ClientIpAddress', 'ConnectTimeoutMs', 'PreferIpv6', 'SoRcvBuf', 'SoSndBuf',
             'TcpNoDelay', 'HttpProxyAuthMethod', 'HttpProxyDomain', 'HttpProxyHostname', 'HttpProxyPassword',
             'HttpProxyPort', 'HttpProxyUsername', 'SocksHostname', 'SocksPassword', 'SocksPort', 'SocksUsername',
             'SocksVersion'}

NEW_HANDLES = {'newdt': 'VmDateTime', 'newdir': 'VmSFtpDir'}
# Text arguments handed on in buffers wiped when freed.
SECRET_ARGS = ('password',)


def lower_forms(name):
    if name.startswith('GetFile'):
        return [hg.lower_first(name), hg.lower_first(name[3:])]
    return [hg.lower_first(name)]


def result_type(r):
    return hg.result_type(r, NEW_HANDLES)


def has_router(shape):
    return shape not in ('action', 'hquery', 'plain')


def present_members(header_text):
    """The members whose ClsSFtp method is declared."""
    have = set()
    for name, *_ in M:
        if re.search(r'\b%s\(' % re.escape(name), header_text):
            have.add(name)
    props = set()
    for name, *_ in P:
        if name in INHERITED or re.search(r'\bget_%s\(' % re.escape(name), header_text):
            props.add(name)
    return have, props


def gen_header(have, props):
    o = []
    o.append('''// VmSFtp: the public handle of the SFTP client (velmora::ClsSFtp), a char handle of the
// VmMultiByteBase pattern: text by the Utf8 flag, a VmSFtpProgress callback object (its
// UploadRate and DownloadRate receive the transfer rates), and an Async twin for each
// long-running method (a VmTask the caller owns and runs).
//
// Generated by tools/vmsftp/gen_vmsftp.py from its table of members; edit the table, not this
// file.
//
// LastMethodSuccess: a bool method sets it to its result (also the ones with a text, byte or
// time output); the methods returning a new VmDateTime or VmSFtpDir set it true exactly when
// they return one; Disconnect, ClearSessionLog, ClearCache and ClearAccumulateBuffer set it
// true; GetFileSize64 sets it false (-1 is its failure value); FileExists, GetFileSize32,
// GetFilePermissions, AccumulateBytes, ReadFileBd, Eof, LastReadFailed, LastReadNumBytes, the
// properties, the Async twins, LoadTaskCaller and the callback accessors leave it alone.
//
// A handle without a valid SFTP object answers false, -1 or null, leaves LastMethodSuccess
// alone and does nothing; its lower-case property forms answer an empty text. The lower-case
// forms answer text from the handle's ring of ten result strings (valid until the tenth
// following such call); a method's form answers null when the method fails. SYSTEMTIME
// values are local time, in and out, whatever UtcMode says.
#pragma once

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmBinData;
class VmByteData;
class VmDateTime;
class VmJsonObject;
class VmSecureString;
class VmSFtpDir;
class VmSFtpProgress;
class VmSsh;
class VmSshKey;
class VmString;
class VmStringBuilder;
class VmTask;

class VmSFtp : public VmClassWithCallbacks {
public:
    VmSFtp();
    // A handle without an object (every call answers as on an invalid handle); assignment
    // changes nothing.
    VmSFtp(const VmSFtp &);
    VmSFtp &operator=(const VmSFtp &) { return *this; }
    ~VmSFtp() override;
    static VmSFtp *createNew();
    // Adopts impl (a velmora::ClsSFtp whose reference the handle takes over); null or the
    // object already held changes nothing.
    void inject(void *impl);
    // Drops the connection at once and resets the connection state; the handle stays usable.
    void dispose();

    VmSFtpProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmSFtpProgress *progress);
    // Makes the SFTP object that ran the task this handle's object; false for a task of
    // another component (the handle keeps its object).
    bool LoadTaskCaller(VmTask &task);
    // The facts of the last call as a new JSON object the caller deletes, or null.
    VmJsonObject *LastJsonData();

    // ---- Properties ----''')
    o.extend(hg.property_decls((name, typ, rw) for name, typ, rw, secret in P if name in props))
    o.append('')
    o.append('    // ---- Methods ----')
    for name, args, result, shape, task in M:
        if name in have:
            o.extend(hg.method_decls(name, args, result_type(result), lower_forms(name), HANDLE_ARGS))
    o.append('')
    o.append('    // ---- Async twins (the arguments of the method, minus its text or byte output) ----')
    for name, args, result, shape, task in M:
        if task and name in have:
            o.append(hg.twin_decl(name, args, HANDLE_ARGS))
    o.append('};')
    return '\n'.join(o) + '\n'


def impl_target(name, shape):
    if shape == 'time':
        return '&sysTimeOut<&ClsSFtp::%s>' % name
    if shape == 'settime':
        return '&sysTimeIn<&ClsSFtp::%s>' % name
    return '&ClsSFtp::' + name


# How each shape forwards (see the table's shapes).
FORWARD = {'bool': 'status', 'time': 'status', 'settime': 'status', 'plain': 'status', 'untouched': 'read',
           'count': 'read', 'hquery': 'read', 'count64': 'query', 'action': 'action', 'object': 'handle'}


def gen_members(have, props):
    o = ['// Generated by tools/vmsftp/gen_vmsftp.py: the synchronous methods of VmSFtp and their',
         '// lower-case forms. Included by VmSFtp.cpp.', '']
    o.extend(hg.property_members('VmSFtp', 'ClsSFtp', [x for x in P if x[0] in props]))
    o.append('')
    for name, args, result, shape, task in M:
        if name not in have:
            continue
        cargs = ['velmora::secret(%s)' % a[1] if a[0] == 's' and a[1] in SECRET_ARGS else a[1] for a in args]
        body = hg.forward_body(FORWARD[shape], result, impl_target(name, shape), cargs, has_router(shape),
                               NEW_HANDLES.get(result))
        o.extend(hg.method_member('VmSFtp', name, args, result_type(result), body, lower_forms(name), HANDLE_ARGS))
    return '\n'.join(o) + '\n'


def gen_async(have):
    o = ['// Generated by tools/vmsftp/gen_vmsftp.py: the Async twins of VmSFtp. Included by',
         '// VmSFtpAsync.cpp.', '']
    for name, args, result, shape, task in M:
        if not task or name not in have:
            continue
        ta = hg.twin_args(args)
        pushes = [hg.push_twin_arg(k, n, HANDLE_ARGS, True, SECRET_ARGS) for k, n in ta]
        o.extend(hg.async_twin('VmSFtp', 'VMSFTP_TASK', 'sftp', name, hg.decl_args(ta, HANDLE_ARGS), pushes))
    return '\n'.join(o) + '\n'


def gen_tasks_h(have):
    comment = '''// The task functions of VmSFtp's Async twins (generated by tools/vmsftp/gen_vmsftp.py). Each
// checks its caller (a ClsSFtp seen as its ClsBase part) and the task, reads its arguments in
// the order the twin pushed them, runs the synchronous ClsSFtp method with the task's
// progress event, and stores the outcome by the method's result kind (bool: the task's
// status; int: the value; string: the success and, when it succeeded, the text; object: the
// new object; bytes: the success and the bytes read, moved). A missing object argument makes
// the function return false with no result stored.'''.split('\n')
    decls = ['%s;  // %s' % (hg.task_fn_sig('sftp', name), task) for name, args, result, shape, task in M
             if task and name in have]
    return hg.tasks_header(comment, decls)


def gen_tasks(have):
    o = ['// Generated by tools/vmsftp/gen_vmsftp.py: the bodies of the fn_sftp_ task functions.',
         '// Included by SFtpTasks.cpp.', '']
    for name, args, result, shape, task in M:
        if task and name in have:
            o.extend(hg.task_function('sftp', 'ClsSFtp', 'sftpOf', name, hg.twin_args(args), task, 'string',
                                      HANDLE_ARGS, SECRET_ARGS))
    return '\n'.join(o)


def test_value(kind):
    return {'s': 'txt', 'i': '0', 'b': 'false', 'll': '0', 'bytes': 'bytes', 'obytes': 'bytes', 'os': 'str',
            'bd': 'bd', 'sb': 'sb', 'secure': 'secure', 'dt': 'dt', 'key': 'key', 'ssh': 'ssh', 'sti': 'st',
            'sto': 'st'}[kind]


def gen_test_table(have, props):
    o = ['// Generated by tools/vmsftp/gen_vmsftp.py: the VmSFtp members the handle tests walk.', '']
    o.append('struct SFtpMethodRow {')
    o.append('    const char *name;')
    o.append('    const char *args;      // argument kinds in order: s i b ll bytes obytes os bd sb secure dt key ssh sti sto')
    o.append('    const char *result;    // bool int ll void newdt newdir')
    o.append('    const char *shape;     // bool untouched object count count64 time settime action hquery plain')
    o.append('    const char *task;      // the twin\'s task result kind, or "" (no twin)')
    o.append('    const char *thunk;     // the twin\'s task function, or ""')
    o.append('    const char *lower;     // the lower-case forms, space-separated')
    o.append('    bool present;          // false: the SFTP object lacks the method, the handle leaves it out')
    o.append('};')
    o.append('static const SFtpMethodRow kSFtpMethods[] = {')
    for name, args, result, shape, task in M:
        lf = ' '.join(lower_forms(name)) if hg.has_out(args) else ''
        kinds = ' '.join(a[0] for a in args)
        thunk = ('fn_sftp_' + name.lower()) if task else ''
        o.append('    {"%s", "%s", "%s", "%s", "%s", "%s", "%s", %s},' %
                 (name, kinds, result, shape, task or '', thunk, lf, 'true' if name in have else 'false'))
    o.append('};')
    o.append('')
    o.append('struct SFtpPropertyRow {')
    o.append('    const char *name;')
    o.append('    const char *type;')
    o.append('    bool writable;')
    o.append('    bool present;')
    o.append('};')
    o.append('static const SFtpPropertyRow kSFtpProperties[] = {')
    for name, typ, rw, secret in P:
        o.append('    {"%s", "%s", %s, %s},' % (name, typ, 'true' if rw else 'false',
                                                'true' if name in props else 'false'))
    o.append('};')
    o.append('')
    o.append('// The task function of every twin in the handle, by the twin\'s method name.')
    o.append('struct SFtpThunkRow {')
    o.append('    const char *name;')
    o.append('    const char *thunk;')
    o.append('    velmora::VmTaskFunction fn;')
    o.append('};')
    o.append('static const SFtpThunkRow kSFtpThunks[] = {')
    for name, args, result, shape, task in M:
        if task and name in have:
            o.append('    {"%s", "fn_sftp_%s", &velmora::fn_sftp_%s},' % (name, name.lower(), name.lower()))
    o.append('};')
    o.append('')
    o.append('// Calls every Async twin of h with plain arguments (txt for every text); each result goes')
    o.append('// to out by name.')
    o.append('template <class Out>')
    o.append('void callEveryTwin(VmSFtp &h, const char *txt, VmByteData &bytes, VmBinData &bd, VmStringBuilder &sb, VmSecureString &secure,')
    o.append('                   VmDateTime &dt, VmSshKey &key, VmSsh &ssh, Out out)')
    o.append('{')
    o.append('    (void)bytes, (void)bd, (void)sb, (void)secure, (void)dt, (void)key, (void)ssh;')
    for name, args, result, shape, task in M:
        if not task or name not in have:
            continue
        o.append(hg.twin_call(name, [test_value(a[0]) for a in hg.twin_args(args)]))
    o.append('}')
    o.append('')
    o.append('// Calls every method of h with plain arguments; each result goes to out by name, as a number')
    o.append('// (a bool as 0 or 1, a returned handle as 1 and deleted, nothing as 0).')
    o.append('template <class Out>')
    o.append('void callEveryMethod(VmSFtp &h, const char *txt, VmString &str, VmByteData &bytes, VmBinData &bd, VmStringBuilder &sb,')
    o.append('                     VmSecureString &secure, VmDateTime &dt, VmSshKey &key, VmSsh &ssh,')
    o.append('                     velmora::SYSTEMTIME &st, Out out)')
    o.append('{')
    o.append('    (void)str, (void)bytes, (void)bd, (void)sb, (void)secure, (void)dt, (void)key, (void)ssh, (void)st;')
    for name, args, result, shape, task in M:
        if name not in have:
            continue
        o.extend(hg.method_call(name, result, [test_value(a[0]) for a in args]))
    o.append('}')
    o.append('')
    o.append('// Calls every lower-case method form of h; each result goes to out by name.')
    o.append('template <class Out>')
    o.append('void callEveryLowerForm(VmSFtp &h, const char *txt, Out out)')
    o.append('{')
    for name, args, result, shape, task in M:
        if name not in have or not hg.has_out(args):
            continue
        vals = ', '.join(test_value(a[0]) for a in args if a[0] != 'os')
        for lf in lower_forms(name):
            o.append('    out("%s", h.%s(%s));' % (lf, lf, vals))
    o.append('}')
    o.append('')
    o.append('// Reads every text property of h through its lower-case form; each goes to out by name.')
    o.append('template <class Out>')
    o.append('void readEveryTextProperty(VmSFtp &h, Out out)')
    o.append('{')
    for name, typ, rw, secret in P:
        if typ == 'text' and name in props:
            o.append('    out("%s", h.%s());' % (name, hg.lower_first(name)))
    o.append('}')
    return '\n'.join(o) + '\n'


def main():
    root = hg.tree_root('sftp')
    # ClsSFtp's own members, and those of the SSH connection part it is built on.
    text = ''
    for header in ('src/sftp/ClsSFtp.h', 'src/ssh/ClsSshSession.h'):
        with open(os.path.join(root, header)) as f:
            text += f.read()
    have, props = present_members(text)
    hg.check_header(root, 'src/sftp/VmSFtp.h', gen_header(have, props))
    files = {
        'src/sftp/VmSFtpMembers.inc': gen_members(have, props),
        'src/sftp/VmSFtpAsync.inc': gen_async(have),
        'src/sftp/SFtpTasks.h': gen_tasks_h(have),
        'src/sftp/SFtpTasks.inc': gen_tasks(have),
        'tests/sftp/VmSFtpTable.inc': gen_test_table(have, props),
    }
    hg.write_outputs(root, files)
    twins = sum(1 for x in M if x[4])
    made = sum(1 for x in M if x[4] and x[0] in have)
    print('members: %d methods, %d properties, %d Async twins (%d in the handle)' % (len(M), len(P), twins, made))
    missing = [x[0] for x in M if x[0] not in have] + [x[0] for x in P if x[0] not in props]
    if missing:
        print('left out (not declared by ClsSFtp): ' + ' '.join(missing))


if __name__ == '__main__':
    main()
