# The listeners of the scripted mail peers: one loopback listener per scenario, each connection
# served by run(name, conn, idx) on a thread of its own (idx: 0 for a scenario's first
# connection, then 1, 2...); "name port" lines go to OUTDIR/ports.txt
# (written whole, by rename) once every listener listens. Then waits for ever.
import os, socket, threading

def serve_all(scenarios, outdir, run):
    def serve(name, ls):
        idx = 0
        while True:
            conn, _ = ls.accept()
            threading.Thread(target=run, args=(name, conn, idx), daemon=True).start()
            idx += 1
    lines = []
    for name in scenarios:
        ls = socket.socket()
        ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        ls.bind(('127.0.0.1', 0))
        ls.listen(8)
        lines.append('%s %d\n' % (name, ls.getsockname()[1]))
        threading.Thread(target=serve, args=(name, ls), daemon=True).start()
    with open(outdir + '/ports.tmp', 'w') as f:
        f.write(''.join(lines))
    os.rename(outdir + '/ports.tmp', outdir + '/ports.txt')
    threading.Event().wait()
