#!/usr/bin/env python3
"""Generates the members of the VmFtp2 handle from one table of its methods and properties.

Writes:
  src/ftp/VmFtp2.h             the handle's declaration
  src/ftp/VmFtp2Members.inc    the synchronous methods and the lower-case forms
  src/ftp/VmFtp2Async.inc      the Async twins
  src/ftp/Ftp2Tasks.h/.inc     the task functions fn_ftp2_<name in lower case>
  tests/ftp/VmFtp2Table.inc    the table the handle tests walk (names, result kinds, the
                               LastMethodSuccess rules, a call of every twin)

Run from the top of the tree: python3 tools/vmftp2/gen_vmftp2.py
"""
import os
import sys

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

CTYPE = {'bool': 'bool', 'int': 'int', 'ulong': 'unsigned long', 'll': 'long long'}


def lower_first(n):
    return n[0].lower() + n[1:]


def lower_forms(name):
    if name == 'Stat':
        return ['vm_stat']
    if name.startswith('Get'):
        return [lower_first(name), lower_first(name[3:])]
    return [lower_first(name)]


def decl_arg(kind, n):
    if kind == 's':
        return 'const char *' + n
    if kind == 'i':
        return 'int ' + n
    if kind == 'b':
        return 'bool ' + n
    if kind in ('bytes', 'obytes'):
        return 'VmByteData &' + n
    if kind == 'os':
        return 'VmString &' + n
    if kind in HANDLE_ARGS:
        return HANDLE_ARGS[kind][0] + ' &' + n
    if kind in ('sti', 'sto'):
        return 'velmora::SYSTEMTIME &' + n
    if kind == 'fto':
        return 'velmora::FILETIME &' + n
    raise ValueError(kind)


def result_type(r):
    return {'bool': 'bool', 'int': 'int', 'll': 'long long', 'void': 'void', 'newdt': 'VmDateTime *',
            'newcert': 'VmCert *'}[r]


def twin_args(args):
    return [a for a in args if a[0] not in ('os', 'obytes')]


def fail_value(result):
    return {'bool': 'false', 'int': '-1', 'll': '-1', 'newdt': 'nullptr', 'newcert': 'nullptr'}.get(result)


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

#include "api/VmMultiByteBase.h"
#include "system/WinTime.h"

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
    for name, typ, rw, secret in P:
        if typ == 'text':
            o.append('    void get_%s(VmString &out);' % name)
            o.append('    const char *%s();' % lower_first(name))
            if rw:
                o.append('    void put_%s(const char *v);' % name)
        else:
            o.append('    %s get_%s();' % (CTYPE[typ], name))
            if rw:
                o.append('    void put_%s(%s v);' % (name, CTYPE[typ]))
    o.append('')
    o.append('    // ---- Methods ----')
    for name, args, result, lms, progress, task in M:
        o.append('    %s %s(%s);' % (result_type(result), name, ', '.join(decl_arg(*a) for a in args)))
        if any(a[0] == 'os' for a in args):
            la = ', '.join(decl_arg(*a) for a in args if a[0] != 'os')
            for lf in lower_forms(name):
                o.append('    const char *%s(%s);' % (lf, la))
    o.append('')
    o.append('    // ---- Async twins (the arguments of the method, minus its text, byte or object result) ----')
    for name, args, result, lms, progress, task in M:
        if task:
            o.append('    VmTask *%sAsync(%s);' % (name, ', '.join(decl_arg(*a) for a in twin_args(args))))
    o.append('''
private:
    VmFtp2(const VmFtp2 &) = delete;
    VmFtp2 &operator=(const VmFtp2 &) = delete;
};''')
    return '\n'.join(o) + '\n'


def call_arg(kind, n):
    if kind in HANDLE_ARGS or kind in ('bytes', 'obytes', 'os', 'sto', 'sti', 'fto'):
        return n
    if kind == 'secure':
        return n
    return n


def gen_members():
    o = ['// Generated by tools/vmftp2/gen_vmftp2.py: the synchronous methods of VmFtp2 and their',
         '// lower-case forms. Included by VmFtp2.cpp.', '']
    for name, typ, rw, secret in P:
        impl = PROP_IMPL.get(name, 'ClsFtp2')
        if typ == 'text':
            o.append('void VmFtp2::get_%s(VmString &out) { fwd(*this).apply(&%s::get_%s, out); }' % (name, impl, name))
            o.append('const char *VmFtp2::%s() { return velmora::ringProperty(*this, nextResultString(), '
                     '&VmFtp2::get_%s); }' % (lower_first(name), name))
            if rw:
                v = 'velmora::secret(v)' if secret else 'v'
                o.append('void VmFtp2::put_%s(const char *v) { fwd(*this).apply(&%s::put_%s, %s); }'
                         % (name, impl, name, v))
        else:
            ct = CTYPE[typ]
            getter = PROP_GET.get(name, '&%s::get_%s' % (impl, name))
            o.append('%s VmFtp2::get_%s() { return (%s)fwd(*this).read(0, %s); }' % (ct, name, ct, getter))
            if rw:
                setter = PROP_PUT.get(name, '&%s::put_%s' % (impl, name))
                o.append('void VmFtp2::put_%s(%s v) { fwd(*this).apply(%s, v); }' % (name, ct, setter))
    o.append('')
    for name, args, result, lms, progress, task in M:
        sig = '%s VmFtp2::%s(%s)' % (result_type(result), name, ', '.join(decl_arg(*a) for a in args))
        target = impl_target(name, args)
        cargs = [call_arg(*a) for a in args]
        if progress:
            cargs.append('progressSink(router)')
        body = []
        if progress:
            body.append('velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);')
        ca = ', '.join([target] + cargs)
        if lms == 'status':
            body.append('return fwd(*this).status(%s);' % ca)
        elif lms == 'unchanged':
            body.append('return fwd(*this).read(%s, %s);' % (fail_value(result), ca))
        elif lms == 'query':
            body.append('return fwd(*this).query(%s, %s);' % (fail_value(result), ca))
        elif lms == 'true':
            body.append('fwd(*this).action(%s);' % ca)
        elif lms == 'count':
            body.append('int n = fwd(*this).query(-1, %s);' % ca)
            body.append('if (n >= 0)')
            body.append('    put_LastMethodSuccess(true);')
            body.append('return n;')
        elif lms == 'handle':
            rh = 'VmDateTime' if result == 'newdt' else 'VmCert'
            body.append('return fwd(*this).handle<%s>(%s);' % (rh, ca))
        o.append(sig)
        o.append('{')
        o.extend('    ' + b for b in body)
        o.append('}')
        if any(a[0] == 'os' for a in args):
            la = [a for a in args if a[0] != 'os']
            ldecl = ', '.join(decl_arg(*a) for a in la)
            lcall = ''.join(', ' + a[1] for a in la)
            for lf in lower_forms(name):
                o.append('const char *VmFtp2::%s(%s)' % (lf, ldecl))
                o.append('{')
                o.append('    return velmora::ringMethod(*this, nextResultString(), &VmFtp2::%s%s);' % (name, lcall))
                o.append('}')
    return '\n'.join(o) + '\n'


PROP_IMPL = {}
# Plain values whose implementation accessor has another name or shape (none so far).
PROP_GET = {}
PROP_PUT = {}


def push_expr(kind, n):
    if kind == 's':
        return 't->pushStringArg(%s, get_Utf8())' % n
    if kind == 'i':
        return 't->pushIntArg(%s)' % n
    if kind == 'b':
        return 't->pushBoolArg(%s)' % n
    if kind == 'bytes':
        return 'velmora::pushHandleBytes(t, %s)' % n
    if kind in HANDLE_ARGS:
        return 'velmora::pushObjectOrEmpty(t, %s.getImpl())' % n
    raise ValueError(kind)


def gen_async():
    o = ['// Generated by tools/vmftp2/gen_vmftp2.py: the Async twins of VmFtp2. Included by',
         '// VmFtp2Async.cpp.', '']
    for name, args, result, lms, progress, task in M:
        if not task:
            continue
        ta = twin_args(args)
        o.append('VmTask *VmFtp2::%sAsync(%s)' % (name, ', '.join(decl_arg(*a) for a in ta)))
        o.append('{')
        pushes = ' && '.join(push_expr(*a) for a in ta) or 't != nullptr'
        o.append('    return VMFTP2_TASK("%sAsync", fn_ftp2_%s, %s);' % (name, name.lower(), pushes))
        o.append('}')
    return '\n'.join(o) + '\n'


def gen_tasks_h():
    o = ['''// The task functions of VmFtp2's Async twins (generated by tools/vmftp2/gen_vmftp2.py). Each
// checks its caller (a ClsFtp2) and the task, reads its arguments in the order the twin
// pushed them, runs the synchronous ClsFtp2 method with the task's progress event, and
// stores the outcome by the method's result kind (bool: the task's status; a bool value or
// an int without status; an int with status when 0 or more; text stored when the method
// succeeded; bytes moved in; a new date object). A missing object argument makes the
// function return false with no result stored.
#pragma once

#include "api/ClsTask.h"

namespace velmora {

class ClsBase;
''']
    for name, args, result, lms, progress, task in M:
        if task:
            o.append('bool fn_ftp2_%s(ClsBase *caller, ClsTask *task);  // %s' % (name.lower(), task))
    o.append('\n} // namespace velmora')
    return '\n'.join(o) + '\n'


def gen_tasks():
    o = ['// Generated by tools/vmftp2/gen_vmftp2.py: the bodies of the fn_ftp2_ task functions.',
         '// Included by Ftp2Tasks.cpp.', '']
    for name, args, result, lms, progress, task in M:
        if not task:
            continue
        ta = twin_args(args)
        o.append('bool fn_ftp2_%s(ClsBase *caller, ClsTask *task)' % name.lower())
        o.append('{')
        o.append('    ClsFtp2 *f = ftpOf(caller, task);')
        o.append('    if (!f)')
        o.append('        return false;')
        call = []
        for idx, (kind, n) in enumerate(ta):
            if kind == 's':
                o.append('    XString a%d;' % idx)
                o.append('    task->getStringArg(%d, a%d);' % (idx, idx))
                call.append('a%d' % idx)
            elif kind == 'i':
                call.append('task->getIntArg(%d)' % idx)
            elif kind == 'b':
                call.append('task->getBoolArg(%d)' % idx)
            elif kind == 'bytes':
                o.append('    DataBuffer a%d;' % idx)
                o.append('    task->getBinaryArg(%d, a%d);' % (idx, idx))
                call.append('a%d' % idx)
            elif kind in HANDLE_ARGS:
                cls = HANDLE_ARGS[kind][1].replace('velmora::', '')
                o.append('    ClsBase *o%d = task->getObjectArg(%d);' % (idx, idx))
                o.append('    if (!o%d)' % idx)
                o.append('        return false;')
                call.append('*static_cast<%s *>(o%d)' % (cls, idx))
        pev = 'task->getTaskProgressEvent()'
        if task == 'text':
            o.append('    XString out;')
            c = ', '.join(call + ['out', pev])
            o.append('    return textOutcome(f, task, f->%s(%s), out);' % (name, c))
        elif task == 'bytes':
            o.append('    DataBuffer out;')
            c = ', '.join(call + ['out', pev])
            o.append('    return bytesOutcome(f, task, f->%s(%s), out);' % (name, c))
        else:
            c = ', '.join(call + [pev])
            fn = {'bool': 'boolOutcome', 'boolv': 'boolValueOutcome', 'int': 'intOutcome',
                  'ints': 'intStatusOutcome', 'object': 'objectOutcome'}[task]
            o.append('    return %s(f, task, f->%s(%s));' % (fn, name, c))
        o.append('}')
        o.append('')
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
        lf = ' '.join(lower_forms(name)) if any(a[0] == 'os' for a in args) else ''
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
        vals = ', '.join(test_value(*a) for a in twin_args(args))
        o.append('    out("%s", h.%sAsync(%s));' % (name, name, vals))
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
        vals = ', '.join(method_test_value(*a) for a in args)
        if result == 'void':
            o.append('    h.%s(%s);' % (name, vals))
            o.append('    out("%s", 0LL);' % name)
        elif result in ('newdt', 'newcert'):
            o.append('    {')
            o.append('        auto *r = h.%s(%s);' % (name, vals))
            o.append('        out("%s", r ? 1LL : 0LL);' % name)
            o.append('        delete r;')
            o.append('    }')
        else:
            o.append('    out("%s", (long long)h.%s(%s));' % (name, name, vals))
    o.append('}')
    return '\n'.join(o) + '\n'


def main():
    root = os.getcwd()
    if not os.path.isdir(os.path.join(root, 'src', 'ftp')):
        sys.exit('run from the top of the tree')
    files = {
        'src/ftp/VmFtp2.h': gen_header(),
        'src/ftp/VmFtp2Members.inc': gen_members(),
        'src/ftp/VmFtp2Async.inc': gen_async(),
        'src/ftp/Ftp2Tasks.h': gen_tasks_h(),
        'src/ftp/Ftp2Tasks.inc': gen_tasks(),
        'tests/ftp/VmFtp2Table.inc': gen_test_table(),
    }
    for path, text in files.items():
        with open(os.path.join(root, path), 'w') as f:
            f.write(text)
    twins = sum(1 for x in M if x[4 + 1])
    print('members: %d methods, %d properties, %d Async twins' % (len(M), len(P), twins))


if __name__ == '__main__':
    main()
