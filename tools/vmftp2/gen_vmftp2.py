#!/usr/bin/env python3
"""Generates the members of the VmFtp2 handle from one table of its methods and properties.

Checks src/ftp/VmFtp2.h, the handle's declaration: its code must be what the table makes (the
header itself is kept by hand, since its reference comments live there). Writes:
  src/ftp/VmFtp2Members.inc    the synchronous methods and the lower-case forms
  src/ftp/VmFtp2Async.inc      the Async twins
  src/ftp/Ftp2Tasks.h/.inc     the task functions fn_ftp2_<name in lower case>
  tests/ftp/VmFtp2Table.inc    the table the handle tests walk (names, result kinds, the
                               LastMethodSuccess rules, a call of every twin)

Run from the top of the tree: python3 tools/vmftp2/gen_vmftp2.py
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from handlegen import common as hg  # noqa: E402


# ---- Argument kinds ----
# s text in, i int, b bool, bytes VmByteData& in, os VmString& out, obytes VmByteData& out,
# bd VmBinData&, sb VmStringBuilder&, stream VmStream&, secure VmSecureString&, dt VmDateTime&,
# cert VmCert&, sti SYSTEMTIME& in, sto SYSTEMTIME& out, fto FILETIME& out.
HANDLE_ARGS = {
    'bd': ('VmBinData', 'velmora::ClsBinData'),
    'sb': ('VmStringBuilder', 'velmora::ClsStringBuilder'),
    'stream': ('VmStream', 'velmora::ClsStream'),
    'secure': ('VmSecureString', 'velmora::ClsSecureString'),
    'dt': ('VmDateTime', 'velmora::ClsDateTime'),
    'cert': ('VmCert', 'velmora::ClsCert'),
}

# ---- Methods ----
# (name, [(kind, argname)], result, lms, progress, task)
#   result: bool int ll void newdt newcert
#   lms: status | unchanged | true | query | count | handle
#   task: None | bool | boolv | int | ints | text | bytes | object
M = []


def m(name, args, result='bool', lms='status', progress=True, task='bool'):
    M.append((name, args, result, lms, progress, task))


S = lambda n: ('s', n)
I = lambda n: ('i', n)
OS = lambda n: ('os', n)

# Connection and settings detection
for n in ['Connect', 'ConnectOnly', 'LoginAfterConnectOnly', 'Disconnect', 'ConvertToTls', 'ClearControlChannel',
          'CheckConnection']:
    m(n, [])
m('GetSslServerCert', [], 'newcert', 'handle', False, None)
m('SetOption', [S('option')], progress=False, task=None)
m('SetPassword', [('secure', 'password')], progress=False, task=None)
m('SetSecurePassword', [('secure', 'password')], progress=False, task=None)
m('SetSslClientCert', [('cert', 'cert')], progress=False, task=None)
m('SetSslClientCertPem', [S('pemPath'), S('pemPassword')], progress=False, task=None)
m('SetSslClientCertPfx', [S('pfxPath'), S('pfxPassword')], progress=False, task=None)
m('SetSslCertRequirement', [S('reqName'), S('reqValue')], 'void', 'true', False, None)
m('DetermineSettings', [OS('outXmlReport')], task='text')
m('DetermineProxyMethod', [], 'int', 'unchanged', task='int')
# Commands and remote directories
for n in ['ChangeRemoteDir', 'CreateRemoteDir', 'RemoveRemoteDir']:
    m(n, [S('remoteDirPath')])
m('DeleteRemoteFile', [S('remoteFilePath')])
m('RenameRemoteFile', [S('existingRemoteFilePath'), S('newRemoteFilePath')])
m('GetCurrentRemoteDir', [OS('outStr')], task='text')
m('Noop', [])
m('Quote', [S('cmd')])
m('Site', [S('siteCommand')])
m('SendCommand', [S('cmd'), OS('outReply')], task='text')
m('Stat', [OS('outStr')], task='text')
m('Syst', [OS('outStr')], task='text')
m('Feat', [OS('outStr')], task='text')
for n in ['SetTypeAscii', 'SetTypeBinary', 'SetModeZ']:
    m(n, [])
m('SetRemoteFileDateTime', [('sti', 'dt'), S('remoteFilename')], task=None)
m('SetRemoteFileDateTimeStr', [S('dateTimeStr'), S('remoteFilename')])
m('SetRemoteFileDt', [('dt', 'dt'), S('remoteFilename')])
m('SetOldestDate', [('sti', 'oldestDateTime')], 'void', 'true', False, None)
m('SetOldestDateStr', [S('oldestDateTimeStr')], 'void', 'true', False, None)
m('ClearDirCache', [], 'void', 'true', False, None)
m('ClearSessionLog', [], 'void', 'true', False, None)
# Single-file transfers
m('GetFile', [S('remoteFilePath'), S('localFilePath')])
m('PutFile', [S('localFilePath'), S('remoteFilePath')])
m('AppendFile', [S('localFilePath'), S('remoteFilePath')])
m('LargeFileUpload', [S('localPath'), S('remotePath'), I('chunkSize')])
m('GetRemoteFileBinaryData', [S('remoteFilename'), ('obytes', 'outData')], task='bytes')
m('GetRemoteFileTextData', [S('remoteFilename'), OS('outStr')], task='text')
m('GetRemoteFileTextC', [S('remoteFilename'), S('charset'), OS('outStr')], task='text')
m('PutFileFromBinaryData', [S('remoteFilename'), ('bytes', 'content')])
m('PutFileFromTextData', [S('remoteFilename'), S('textData'), S('charset')])
m('AppendFileFromBinaryData', [S('remoteFilename'), ('bytes', 'content')])
m('AppendFileFromTextData', [S('remoteFilename'), S('textData'), S('charset')])
m('GetFileBd', [S('remotePath'), ('bd', 'binData')])
m('PutFileBd', [('bd', 'binData'), S('remoteFilePath')])
m('GetFileSb', [S('remoteFilePath'), S('charset'), ('sb', 'sb')])
m('PutFileSb', [('sb', 'sb'), S('charset'), ('b', 'includeBom'), S('remoteFilePath')])
m('GetFileToStream', [S('remoteFilePath'), ('stream', 'toStream')])
# Listings and directory entries
m('GetTextDirListing', [S('pattern'), OS('outStrRawListing')], task='text')
m('GetXmlDirListing', [S('pattern'), OS('outXmlListing')], task='text')
m('NlstXml', [S('remoteDirPattern'), OS('outStr')], task='text')
m('GetDirCount', [], 'int', 'count', task='ints')
for n in ['GetFilename', 'GetOwner', 'GetGroup', 'GetPermissions', 'GetPermType']:
    m(n, [I('index'), OS('outStr')], task='text')
m('GetIsDirectory', [I('index')], 'bool', 'unchanged', task='boolv')
m('GetIsSymbolicLink', [I('index')], 'bool', 'unchanged', task='boolv')
# Sizes and times
m('GetSize', [I('index')], 'int', 'unchanged', task='int')
m('GetSize64', [I('index')], 'll', 'query', task=None)
m('GetSizeStr', [I('index'), OS('outStr')], task='text')
m('GetSizeByName', [S('filename')], 'int', 'unchanged', task='int')
m('GetSizeByName64', [S('filename')], 'll', 'query', task=None)
m('GetSizeStrByName', [S('filename'), OS('outStr')], task='text')
m('GetCreateTime', [I('index'), ('sto', 'outSysTime')], task=None)
m('GetCreateTimeByName', [S('filename'), ('sto', 'outSysTime')], task=None)
m('GetCreateFTime', [I('index'), ('fto', 'outFileTime')], task=None)
m('GetCreateTimeStr', [I('index'), OS('outStr')], task='text')
m('GetCreateTimeByNameStr', [S('filename'), OS('outStr')], task='text')
m('GetCreateDt', [I('index')], 'newdt', 'handle', task='object')
m('GetCreateDtByName', [S('filename')], 'newdt', 'handle', task='object')
m('GetLastModifiedTime', [I('index'), ('sto', 'outSysTime')], task=None)
m('GetLastModifiedTimeByName', [S('filename'), ('sto', 'outSysTime')], task=None)
m('GetLastModifiedFTime', [I('index'), ('fto', 'outFileTime')], task=None)
m('GetLastModifiedTimeStr', [I('index'), OS('outStr')], task='text')
m('GetLastModifiedTimeByNameStr', [S('filename'), OS('outStr')], task='text')
m('GetLastModDt', [I('index')], 'newdt', 'handle', task='object')
m('GetLastModDtByName', [S('filename')], 'newdt', 'handle', task='object')
# Tree operations, synchronisation and plans
m('PutTree', [S('localDir')])
m('DownloadTree', [S('localRoot')])
m('DeleteTree', [])
m('DeleteMatching', [S('remotePattern')], 'int', 'unchanged', task='int')
m('MGetFiles', [S('remotePattern'), S('localDir')], 'int', 'unchanged', task='int')
m('MPutFiles', [S('pattern')], 'int', 'unchanged', task='int')
m('SyncLocalTree', [S('localRoot'), I('mode')])
m('SyncLocalDir', [S('localRoot'), I('mode')])
m('SyncRemoteTree', [S('localRoot'), I('mode')])
m('SyncRemoteTree2', [S('localDirPath'), I('mode'), ('b', 'bDescend'), ('b', 'bPreviewOnly')])
m('SyncDeleteRemote', [S('localRoot')])
m('DirTreeXml', [OS('outStrXml')], task='text')
m('CreatePlan', [S('localDir'), OS('outStr')], task='text')
m('PutPlan', [S('plan'), S('alreadyDoneFilename')])

TREE = {'PutTree', 'DownloadTree', 'DeleteTree', 'DeleteMatching', 'MGetFiles', 'MPutFiles', 'SyncLocalTree',
        'SyncLocalDir', 'SyncRemoteTree', 'SyncRemoteTree2', 'SyncDeleteRemote', 'DirTreeXml', 'CreatePlan', 'PutPlan'}

# ---- Properties ----
# (name, type, rw, implementation getter form)
#   type: text, bool, int, ulong, ll, uint (the low 32 bits)
P = []


def p(name, typ, rw=True, secret=False):
    P.append((name, typ, rw, secret))


for n in ['Hostname', 'Username']:
    p(n, 'text')
p('Password', 'text', secret=True)
p('Account', 'text')
p('Port', 'int')
for n in ['Ssl', 'AuthTls', 'AuthSsl']:
    p(n, 'bool')
p('DataProtection', 'text')
for n in ['AutoFix', 'AutoFeat', 'AutoSyst', 'AutoOptsUtf8']:
    p(n, 'bool')
p('CommandCharset', 'text')
for n in ['CrlfMode', 'IdleTimeoutMs', 'ReadTimeout']:
    p(n, 'int')
p('KeepSessionLog', 'bool')
for n in ['SessionLog', 'Greeting', 'LastReply']:
    p(n, 'text', False)
for n in ['IsConnected', 'ConnectVerified', 'LoginVerified', 'HasModeZ']:
    p(n, 'bool', False)
p('ConnectTimeout', 'int')
p('ConnectFailReason', 'int', False)
p('ClientIpAddress', 'text')
p('PreferIpv6', 'bool')
for n in ['SoRcvBuf', 'SoSndBuf', 'BandwidthThrottleDown', 'BandwidthThrottleUp']:
    p(n, 'int')
p('ProxyMethod', 'int')
p('ProxyHostname', 'text')
p('ProxyPort', 'int')
p('ProxyUsername', 'text')
p('ProxyPassword', 'text', secret=True)
p('SocksHostname', 'text')
p('SocksPort', 'int')
p('SocksUsername', 'text')
p('SocksPassword', 'text', secret=True)
p('SocksVersion', 'int')
p('HttpProxyHostname', 'text')
p('HttpProxyPort', 'int')
p('HttpProxyUsername', 'text')
p('HttpProxyPassword', 'text', secret=True)
p('HttpProxyAuthMethod', 'text')
p('HttpProxyDomain', 'text')
p('SslServerCertVerified', 'bool', False)
p('RequireSslCertVerify', 'bool')
for n in ['SslAllowedCiphers', 'SslProtocol', 'TlsPinSet']:
    p(n, 'text')
for n in ['TlsCipherSuite', 'TlsVersion']:
    p(n, 'text', False)
for n in ['Passive', 'PassiveUseHostAddr', 'UseEpsv', 'AutoSetUseEpsv']:
    p(n, 'bool')
p('ActivePortRangeStart', 'int')
p('ActivePortRangeEnd', 'int')
p('ForcePortIpAddress', 'text')
p('AllocateSize', 'ulong')
for n in ['RestartNext', 'LargeFileMeasures', 'AutoXcrc', 'AutoGetSizeForProgress']:
    p(n, 'bool')
p('ProgressMonSize', 'int')
p('ProgressMonSize64', 'll')
p('PartialTransfer', 'bool', False)
p('DownloadTransferRate', 'int', False)
p('UploadTransferRate', 'int', False)
p('ListPattern', 'text')
p('DirListingCharset', 'text')
p('PreferNlst', 'bool')
p('AllowMlsd', 'bool')
p('NumFilesAndDirs', 'int', False)
for n in ['SyncMustMatch', 'SyncMustMatchDir', 'SyncMustNotMatch', 'SyncMustNotMatchDir']:
    p(n, 'text')
p('SyncCreateAllLocalDirs', 'bool')
p('SyncedFiles', 'text')
p('SyncPreview', 'text', False)
p('AsyncBytesReceived', 'ulong', False)
p('AsyncBytesSent', 'ulong', False)
p('AsyncBytesReceived64', 'll', False)
p('AsyncBytesSent64', 'll', False)
p('AsyncBytesReceivedStr', 'text', False)
p('AsyncBytesSentStr', 'text', False)
p('AbortCurrent', 'bool')
p('HeartbeatMs', 'int')
p('PercentDoneScale', 'int')
p('UncommonOptions', 'text')

NEW_HANDLES = {'newdt': 'VmDateTime', 'newcert': 'VmCert'}


def lower_forms(name):
    if name == 'Stat':
        return ['vm_stat']
    if name.startswith('Get'):
        return [hg.lower_first(name), hg.lower_first(name[3:])]
    return [hg.lower_first(name)]


def result_type(r):
    return hg.result_type(r, NEW_HANDLES)


def impl_target(name, args):
    """The implementation member or the .cpp adapter a synchronous method forwards to."""
    kinds = [a[0] for a in args]
    key = 'int' if kinds and kinds[0] == 'i' else 'XString &'
    if name in ADAPTERS:
        return '&' + ADAPTERS[name]
    if 'sto' in kinds:
        return '&sysTimeOut<&ClsFtp2::%s, %s>' % (name, key)
    if 'fto' in kinds:
        return '&fileTimeOut<&ClsFtp2::%s>' % name
    return '&ClsFtp2::' + name


# Members whose implementation takes other parameter shapes than the handle's.
ADAPTERS = {'SetOldestDate': 'setOldestDate', 'SetRemoteFileDateTime': 'setRemoteFileDateTime'}


def gen_header():
    o = []
    o.append('''// VmFtp2: the public handle of the FTP/FTPS client (velmora::ClsFtp2), a char handle of the
// VmMultiByteBase pattern: text by the Utf8 flag, a VmFtp2Progress callback object, and an
// Async twin for every long-running method (a VmTask the caller owns and runs).
//
// Generated by tools/vmftp2/gen_vmftp2.py from its table of members; edit the table, not this
// file.
//
// LastMethodSuccess: a bool method sets it to its result (also the ones with text, byte,
// object or time out arguments); GetDirCount sets it true for a count of 0 or more; the
// methods returning a new VmDateTime or VmCert set it true exactly when they return one;
// SetOldestDate, SetOldestDateStr, SetSslCertRequirement, ClearDirCache, ClearSessionLog and
// SleepMs set it true; GetSize64 and GetSizeByName64 set it false; GetSize, GetSizeByName,
// DeleteMatching, MGetFiles, MPutFiles, DetermineProxyMethod, GetIsDirectory,
// GetIsSymbolicLink, the properties, the Async twins, LoadTaskCaller and the callback
// accessors leave it alone.
//
// A handle without a valid FTP object answers false, -1 or null, leaves LastMethodSuccess
// alone and does nothing. The lower-case forms answer text from the handle's ring of ten
// result strings (valid until the tenth following such call); a method's form answers null
// when the method fails. SYSTEMTIME values are local time, FILETIME values UTC.
//
// The object's own background transfers (AsyncGetFileStart and the like) are not offered
// here; the byte counters they and every transfer update are.
#pragma once

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmBinData;
class VmByteData;
class VmCert;
class VmDateTime;
class VmFtp2Progress;
class VmSecureString;
class VmStream;
class VmString;
class VmStringBuilder;
class VmTask;

class VmFtp2 : public VmClassWithCallbacks {
public:
    VmFtp2();
    ~VmFtp2() override;
    static VmFtp2 *createNew();
    // Adopts impl (a velmora::ClsFtp2 whose reference the handle takes over); null or the
    // object already held changes nothing.
    void inject(void *impl);
    // dispose() (of the base) closes the control connection at once, without QUIT.

    VmFtp2Progress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmFtp2Progress *progress);
    // Makes the FTP object that ran the task this handle's object; false for a task of
    // another component (the handle keeps its object).
    bool LoadTaskCaller(VmTask &task);
    void SleepMs(int ms);

    // ---- Properties ----''')
    o.extend(hg.property_decls((name, typ, rw) for name, typ, rw, secret in P))
    o.append('')
    o.append('    // ---- Methods ----')
    for name, args, result, lms, progress, task in M:
        o.extend(hg.method_decls(name, args, result_type(result), lower_forms(name), HANDLE_ARGS))
    o.append('')
    o.append('    // ---- Async twins (the arguments of the method, minus its text, byte or object result) ----')
    for name, args, result, lms, progress, task in M:
        if task:
            o.append(hg.twin_decl(name, args, HANDLE_ARGS))
    o.append('''
private:
    VmFtp2(const VmFtp2 &) = delete;
    VmFtp2 &operator=(const VmFtp2 &) = delete;
};''')
    return '\n'.join(o) + '\n'


# How each LastMethodSuccess rule forwards.
FORWARD = {'status': 'status', 'unchanged': 'read', 'query': 'query', 'true': 'action', 'count': 'count',
           'handle': 'handle'}
# Plain values whose implementation accessor has another name or shape (none so far).
PROP_GET = {}
PROP_PUT = {}


def gen_members():
    o = ['// Generated by tools/vmftp2/gen_vmftp2.py: the synchronous methods of VmFtp2 and their',
         '// lower-case forms. Included by VmFtp2.cpp.', '']
    o.extend(hg.property_members('VmFtp2', 'ClsFtp2', P, PROP_GET, PROP_PUT))
    o.append('')
    for name, args, result, lms, progress, task in M:
        body = hg.forward_body(FORWARD[lms], result, impl_target(name, args), [a[1] for a in args], progress,
                               NEW_HANDLES.get(result))
        o.extend(hg.method_member('VmFtp2', name, args, result_type(result), body, lower_forms(name), HANDLE_ARGS))
    return '\n'.join(o) + '\n'


def gen_async():
    o = ['// Generated by tools/vmftp2/gen_vmftp2.py: the Async twins of VmFtp2. Included by',
         '// VmFtp2Async.cpp.', '']
    for name, args, result, lms, progress, task in M:
        if not task:
            continue
        ta = hg.twin_args(args)
        pushes = [hg.push_twin_arg(k, n, HANDLE_ARGS, False) for k, n in ta]
        o.extend(hg.async_twin('VmFtp2', 'VMFTP2_TASK', 'ftp2', name, hg.decl_args(ta, HANDLE_ARGS), pushes))
    return '\n'.join(o) + '\n'


def gen_tasks_h():
    comment = '''// The task functions of VmFtp2's Async twins (generated by tools/vmftp2/gen_vmftp2.py). Each
// checks its caller (a ClsFtp2) and the task, reads its arguments in the order the twin
// pushed them, runs the synchronous ClsFtp2 method with the task's progress event, and
// stores the outcome by the method's result kind (bool: the task's status; a bool value or
// an int without status; an int with status when 0 or more; text stored when the method
// succeeded; bytes moved in; a new date object). A missing object argument makes the
// function return false with no result stored.'''.split('\n')
    decls = ['%s;  // %s' % (hg.task_fn_sig('ftp2', name), task) for name, args, result, lms, progress, task in M
             if task]
    return hg.tasks_header(comment, decls)


def gen_tasks():
    o = ['// Generated by tools/vmftp2/gen_vmftp2.py: the bodies of the fn_ftp2_ task functions.',
         '// Included by Ftp2Tasks.cpp.', '']
    for name, args, result, lms, progress, task in M:
        if task:
            o.extend(hg.task_function('ftp2', 'ClsFtp2', 'ftpOf', name, hg.twin_args(args), task, 'text',
                                      HANDLE_ARGS))
    return '\n'.join(o)


def test_value(kind, n):
    return {'s': '"x"', 'i': '0', 'b': 'false', 'bytes': 'bytes', 'bd': 'bd', 'sb': 'sb', 'stream': 'stream',
            'secure': 'secure', 'dt': 'dt', 'cert': 'cert'}[kind]


def method_test_value(kind, n):
    return {'s': 'txt', 'i': '0', 'b': 'false', 'bytes': 'bytes', 'obytes': 'bytes', 'os': 'str', 'bd': 'bd',
            'sb': 'sb', 'stream': 'stream', 'secure': 'secure', 'dt': 'dt', 'cert': 'cert', 'sti': 'st', 'sto': 'st',
            'fto': 'ft'}[kind]


def gen_test_table():
    o = ['// Generated by tools/vmftp2/gen_vmftp2.py: the VmFtp2 members the handle tests walk.', '']
    o.append('struct Ftp2MethodRow {')
    o.append('    const char *name;')
    o.append('    const char *result;    // bool int ll void newdt newcert')
    o.append('    const char *lms;       // status unchanged query true count handle')
    o.append('    bool progress;         // passes the callback object as its progress event')
    o.append('    const char *task;      // the twin\'s task result kind, or "" (no twin)')
    o.append('    const char *lower;     // the lower-case forms, space-separated')
    o.append('};')
    o.append('static const Ftp2MethodRow kFtp2Methods[] = {')
    for name, args, result, lms, progress, task in M:
        lf = ' '.join(lower_forms(name)) if hg.has_out(args) else ''
        o.append('    {"%s", "%s", "%s", %s, "%s", "%s"},' % (name, result, lms, 'true' if progress else 'false',
                                                           task or '', lf))
    o.append('};')
    o.append('')
    o.append('struct Ftp2PropertyRow {')
    o.append('    const char *name;')
    o.append('    const char *type;')
    o.append('    bool writable;')
    o.append('};')
    o.append('static const Ftp2PropertyRow kFtp2Properties[] = {')
    for name, typ, rw, secret in P:
        o.append('    {"%s", "%s", %s},' % (name, typ, 'true' if rw else 'false'))
    o.append('};')
    o.append('')
    o.append('// Calls every Async twin of h with plain arguments; each result goes to out by name.')
    o.append('template <class Out>')
    o.append('void callEveryTwin(VmFtp2 &h, VmByteData &bytes, VmBinData &bd, VmStringBuilder &sb, VmStream &stream,')
    o.append('                   VmDateTime &dt, Out out)')
    o.append('{')
    for name, args, result, lms, progress, task in M:
        if not task:
            continue
        o.append(hg.twin_call(name, [test_value(*a) for a in hg.twin_args(args)]))
    o.append('}')
    o.append('')
    o.append('// Calls every method of h with plain arguments; each result goes to out by name, as a number')
    o.append('// (a bool as 0 or 1, a returned handle as 1 and deleted, nothing as 0).')
    o.append('template <class Out>')
    o.append('void callEveryMethod(VmFtp2 &h, const char *txt, VmString &str, VmByteData &bytes, VmBinData &bd,')
    o.append('                     VmStringBuilder &sb, VmStream &stream, VmSecureString &secure, VmDateTime &dt,')
    o.append('                     VmCert &cert, velmora::SYSTEMTIME &st, velmora::FILETIME &ft, Out out)')
    o.append('{')
    for name, args, result, lms, progress, task in M:
        o.extend(hg.method_call(name, result, [method_test_value(*a) for a in args]))
    o.append('}')
    return '\n'.join(o) + '\n'


def main():
    root = hg.tree_root('ftp')
    hg.check_header(root, 'src/ftp/VmFtp2.h', gen_header())
    files = {
        'src/ftp/VmFtp2Members.inc': gen_members(),
        'src/ftp/VmFtp2Async.inc': gen_async(),
        'src/ftp/Ftp2Tasks.h': gen_tasks_h(),
        'src/ftp/Ftp2Tasks.inc': gen_tasks(),
        'tests/ftp/VmFtp2Table.inc': gen_test_table(),
    }
    hg.write_outputs(root, files)
    twins = sum(1 for x in M if x[4 + 1])
    print('members: %d methods, %d properties, %d Async twins' % (len(M), len(P), twins))


if __name__ == '__main__':
    main()
