"""What the handle generators (tools/vmsftp, tools/vmftp2, tools/vmhttp) share: the C++ types of
the argument and result kinds, the property and method forwarders of a Vm handle, its Async
twins and their task functions, the calls the handle tests walk, and the writing of the outputs.

Argument kinds: s text in, i int, b bool, ll 64-bit int, bytes VmByteData& in, os VmString& out,
obytes VmByteData& out, sti SYSTEMTIME& in, sto SYSTEMTIME& out, fto FILETIME& out, and the
handle kinds of each generator's HANDLE_ARGS ({kind: (Vm handle, Cls implementation)}).
"""
import os
import sys

CTYPE = {'bool': 'bool', 'int': 'int', 'ulong': 'unsigned long', 'll': 'long long'}

# The task outcome helpers by task result kind (text and bytes are handled apart).
OUTCOMES = {'bool': 'boolOutcome', 'boolv': 'boolValueOutcome', 'int': 'intOutcome',
            'ints': 'intStatusOutcome', 'object': 'objectOutcome'}

TASK_PROGRESS = 'task->getTaskProgressEvent()'


def lower_first(n):
    return n[0].lower() + n[1:]


def has_out(args):
    return any(a[0] == 'os' for a in args)


def twin_args(args):
    """The arguments of an Async twin: the method's, minus its text or byte output."""
    return [a for a in args if a[0] not in ('os', 'obytes')]


def decl_arg(kind, n, handle_args):
    if kind == 's':
        return 'const char *' + n
    if kind == 'i':
        return 'int ' + n
    if kind == 'b':
        return 'bool ' + n
    if kind == 'll':
        return 'long long ' + n
    if kind in ('bytes', 'obytes'):
        return 'VmByteData &' + n
    if kind == 'os':
        return 'VmString &' + n
    if kind in handle_args:
        return handle_args[kind][0] + ' &' + n
    if kind in ('sti', 'sto'):
        return 'velmora::SYSTEMTIME &' + n
    if kind == 'fto':
        return 'velmora::FILETIME &' + n
    raise ValueError(kind)


def decl_args(args, handle_args):
    return ', '.join(decl_arg(k, n, handle_args) for k, n in args)


def result_type(r, new_handles):
    """The C++ result of a method; new_handles maps the new* results to their Vm handle."""
    plain = {'bool': 'bool', 'int': 'int', 'll': 'long long', 'void': 'void'}
    if r in plain:
        return plain[r]
    return new_handles[r] + ' *'


def fail_value(result):
    if result.startswith('new'):
        return 'nullptr'
    return {'bool': 'false', 'int': '-1', 'll': '-1'}.get(result)


def push_scalar(kind, n):
    """The push of a text, int or bool argument onto the task t, or None for another kind."""
    if kind == 's':
        return 't->pushStringArg(%s, get_Utf8())' % n
    if kind == 'i':
        return 't->pushIntArg(%s)' % n
    if kind == 'b':
        return 't->pushBoolArg(%s)' % n
    return None


def push_twin_arg(kind, n, handle_args, typed_objects, secret_args=()):
    """The push of one argument of a char handle's Async twin onto its task t."""
    if kind == 's' and n in secret_args:
        return 'velmora::pushSecretArg(t, %s, get_Utf8())' % n
    scalar = push_scalar(kind, n)
    if scalar:
        return scalar
    if kind == 'bytes':
        return 'velmora::pushHandleBytes(t, %s)' % n
    if kind in handle_args:
        if typed_objects:
            return 'velmora::pushObjectOrEmpty<velmora::%s>(t, %s.getImpl())' % (handle_args[kind][1], n)
        return 'velmora::pushObjectOrEmpty(t, %s.getImpl())' % n
    raise ValueError(kind)


# ---- The handle's declaration ----

def property_decls(props):
    """props: (name, type, writable)."""
    o = []
    for name, typ, rw in props:
        if typ == 'text':
            o.append('    void get_%s(VmString &out);' % name)
            o.append('    const char *%s();' % lower_first(name))
            if rw:
                o.append('    void put_%s(const char *v);' % name)
        else:
            o.append('    %s get_%s();' % (CTYPE[typ], name))
            if rw:
                o.append('    void put_%s(%s v);' % (name, CTYPE[typ]))
    return o


def method_decls(name, args, result_cpp, lower_forms, handle_args):
    o = ['    %s %s(%s);' % (result_cpp, name, decl_args(args, handle_args))]
    if has_out(args):
        la = decl_args([a for a in args if a[0] != 'os'], handle_args)
        for lf in lower_forms:
            o.append('    const char *%s(%s);' % (lf, la))
    return o


def twin_decl(name, args, handle_args):
    return '    VmTask *%sAsync(%s);' % (name, decl_args(twin_args(args), handle_args))


# ---- The synchronous members ----

def property_members(handle, impl, props, getters=None, putters=None):
    """The property forwarders of handle over its implementation class impl. props: (name, type,
    writable, secret); a secret text is handed on in a buffer wiped when freed. getters and
    putters name other accessors of plain values by property name."""
    getters = getters or {}
    putters = putters or {}
    o = []
    for name, typ, rw, secret in props:
        if typ == 'text':
            o.append('void %s::get_%s(VmString &out) { fwd(*this).apply(&%s::get_%s, out); }' % (handle, name, impl, name))
            o.append('const char *%s::%s() { return velmora::ringProperty(*this, nextResultString(), '
                     '&%s::get_%s); }' % (handle, lower_first(name), handle, name))
            if rw:
                v = 'velmora::secret(v)' if secret else 'v'
                o.append('void %s::put_%s(const char *v) { fwd(*this).apply(&%s::put_%s, %s); }'
                         % (handle, name, impl, name, v))
        else:
            ct = CTYPE[typ]
            getter = getters.get(name, '&%s::get_%s' % (impl, name))
            o.append('%s %s::get_%s() { return (%s)fwd(*this).read(0, %s); }' % (ct, handle, name, ct, getter))
            if rw:
                setter = putters.get(name, '&%s::put_%s' % (impl, name))
                o.append('void %s::put_%s(%s v) { fwd(*this).apply(%s, v); }' % (handle, name, ct, setter))
    return o


def forward_body(how, result, target, cargs, progress, new_handle=None):
    """The body of a synchronous method forwarding to target. how: status (LastMethodSuccess =
    the result), read (LastMethodSuccess untouched), query (set false on failure), action (set
    true, no result), count (true for a count of 0 or more), handle (a new handle)."""
    body = []
    cargs = list(cargs)
    if progress:
        body.append('velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);')
        cargs.append('progressSink(router)')
    ca = ', '.join([target] + cargs)
    if how == 'status':
        body.append('return fwd(*this).status(%s);' % ca)
    elif how == 'read':
        body.append('return fwd(*this).read(%s, %s);' % (fail_value(result), ca))
    elif how == 'query':
        body.append('return fwd(*this).query(%s, %s);' % (fail_value(result), ca))
    elif how == 'action':
        body.append('fwd(*this).action(%s);' % ca)
    elif how == 'count':
        body.append('int n = fwd(*this).query(-1, %s);' % ca)
        body.append('if (n >= 0)')
        body.append('    put_LastMethodSuccess(true);')
        body.append('return n;')
    elif how == 'handle':
        body.append('return fwd(*this).handle<%s>(%s);' % (new_handle, ca))
    else:
        raise ValueError(how)
    return body


def method_member(handle, name, args, result_cpp, body, lower_forms, handle_args):
    """A synchronous method of handle and, when it has a text output, its lower-case forms."""
    o = ['%s %s::%s(%s)' % (result_cpp, handle, name, decl_args(args, handle_args)), '{']
    o.extend('    ' + b for b in body)
    o.append('}')
    if has_out(args):
        la = [a for a in args if a[0] != 'os']
        ldecl = decl_args(la, handle_args)
        lcall = ''.join(', ' + a[1] for a in la)
        for lf in lower_forms:
            o.append('const char *%s::%s(%s)' % (handle, lf, ldecl))
            o.append('{')
            o.append('    return velmora::ringMethod(*this, nextResultString(), &%s::%s%s);' % (handle, name, lcall))
            o.append('}')
    return o


# ---- The Async twins and their task functions ----

def task_fn_sig(prefix, name):
    return 'bool fn_%s_%s(ClsBase *caller, ClsTask *task)' % (prefix, name.lower())


def async_twin(handle, macro, prefix, name, sig, pushes):
    """An Async twin of handle: a task of the task function fn_<prefix>_<name>, its arguments
    pushed in order (pushes, joined so that the first failing push ends them)."""
    body = ' && '.join(pushes) if pushes else 't != nullptr'
    return ['VmTask *%s::%sAsync(%s)' % (handle, name, sig),
            '{',
            '    return %s("%sAsync", fn_%s_%s, %s);' % (macro, name, prefix, name.lower(), body),
            '}']


def tasks_header(comment, decls):
    """The header declaring the task functions: comment lines, then the declarations."""
    return '\n'.join(comment + ['#pragma once', '', '#include "api/ClsTask.h"', '', 'namespace velmora {', '',
                                'class ClsBase;', ''] + decls + ['', '} // namespace velmora', ''])


def task_function(prefix, cls, of, name, ta, task, text_kind, handle_args, secret_args=()):
    """The task function of an Async twin: checks its caller (cls, found by of) and the task,
    takes the arguments back in the order the twin pushed them (ta), calls the synchronous
    method with the task's progress event and stores the outcome by the task kind."""
    o = [task_fn_sig(prefix, name), '{',
         '    %s *f = %s(caller, task);' % (cls, of),
         '    if (!f)',
         '        return false;']
    call = []
    for idx, (kind, n) in enumerate(ta):
        if kind == 's':
            o.append('    XString a%d;' % idx)
            if n in secret_args:
                o.append('    a%d.setSecureX(true);' % idx)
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
        elif kind in handle_args:
            impl = handle_args[kind][1].replace('velmora::', '')
            o.append('    ClsBase *o%d = task->getObjectArg(%d);' % (idx, idx))
            o.append('    if (!o%d)' % idx)
            o.append('        return false;')
            call.append('*static_cast<%s *>(o%d)' % (impl, idx))
        else:
            raise ValueError(kind)
    if task == text_kind:
        o.append('    XString out;')
        o.append('    return textOutcome(f, task, f->%s(%s), out);' % (name, ', '.join(call + ['out', TASK_PROGRESS])))
    elif task == 'bytes':
        o.append('    DataBuffer out;')
        o.append('    return bytesOutcome(f, task, f->%s(%s), out);' % (name, ', '.join(call + ['out', TASK_PROGRESS])))
    else:
        o.append('    return %s(f, task, f->%s(%s));' % (OUTCOMES[task], name, ', '.join(call + [TASK_PROGRESS])))
    o.append('}')
    o.append('')
    return o


# ---- The calls the handle tests walk ----

def twin_call(name, vals):
    return '    out("%s", h.%sAsync(%s));' % (name, name, ', '.join(vals))


def method_call(name, result, vals):
    """A call of a method in callEveryMethod: its result to out as a number (a bool as 0 or 1, a
    returned handle as 1 and deleted, nothing as 0)."""
    vals = ', '.join(vals)
    if result == 'void':
        return ['    h.%s(%s);' % (name, vals), '    out("%s", 0LL);' % name]
    if result.startswith('new'):
        return ['    {',
                '        auto *r = h.%s(%s);' % (name, vals),
                '        out("%s", r ? 1LL : 0LL);' % name,
                '        delete r;',
                '    }']
    return ['    out("%s", (long long)h.%s(%s));' % (name, name, vals)]


# ---- Writing ----

def tree_root(subdir):
    """The top of the tree (the working directory), checked by its src/<subdir>."""
    root = os.getcwd()
    if not os.path.isdir(os.path.join(root, 'src', subdir)):
        sys.exit('run from the top of the tree')
    return root


def write_outputs(root, files):
    """Writes each {path below root: text}."""
    for path, text in files.items():
        with open(os.path.join(root, path), 'w') as f:
            f.write(text)


def code_lines(text):
    """The lines of C++ text that are code: comments (// and /* */) and blank lines dropped,
    white space at either end trimmed. String and character literals are kept as they are."""
    out = []
    in_block = False
    for line in text.split('\n'):
        kept = []
        i, n = 0, len(line)
        quote = None
        while i < n:
            c = line[i]
            if in_block:
                if line.startswith('*/', i):
                    in_block = False
                    i += 2
                else:
                    i += 1
                continue
            if quote:
                kept.append(c)
                if c == '\\' and i + 1 < n:
                    kept.append(line[i + 1])
                    i += 2
                    continue
                if c == quote:
                    quote = None
                i += 1
                continue
            if line.startswith('//', i):
                break
            if line.startswith('/*', i):
                in_block = True
                i += 2
                continue
            if c in '"\'':
                quote = c
            kept.append(c)
            i += 1
        s = ''.join(kept).strip()
        if s:
            out.append(s)
    return out


def check_header(root, path, generated):
    """The public header is written by hand around the generated declarations (its reference
    comments live there), so it is checked, not written: its code lines must be the generated
    ones. Prints the first difference and exits with status 1 when they are not."""
    with open(os.path.join(root, path)) as f:
        have = code_lines(f.read())
    want = code_lines(generated)
    if have == want:
        return
    import difflib
    diff = list(difflib.unified_diff(have, want, path + ' (as it is)', path + ' (as the table makes it)', lineterm='', n=1))
    print('\n'.join(diff[:40]))
    print('%s: the declarations differ from the table: change the header by hand (keeping its comments)' % path)
    sys.exit(1)
