// Saves a page as MHTML through the DevTools protocol of a running chromium:
//   node cdp_snapshot.js DEBUG_PORT URL OUT
// opens a new target, loads URL, waits for its load event, then writes the result of
// Page.captureSnapshot {format: "mhtml"} to OUT. Needs the `ws` package on NODE_PATH.
const http = require("http");
const fs = require("fs");
const WebSocket = require("ws");

const [port, url, out] = process.argv.slice(2);

function getJson(path, method) {
    return new Promise((resolve, reject) => {
        const req = http.request({host: "127.0.0.1", port: Number(port), path, method: method || "GET"}, (res) => {
            let body = "";
            res.on("data", (d) => (body += d));
            res.on("end", () => {
                try {
                    resolve(JSON.parse(body));
                } catch (e) {
                    reject(e);
                }
            });
        });
        req.on("error", reject);
        req.end();
    });
}

async function main() {
    const target = await getJson("/json/new?about:blank", "PUT");
    const ws = new WebSocket(target.webSocketDebuggerUrl);
    let next = 0;
    const pending = new Map();
    const waiters = [];
    ws.on("message", (m) => {
        const msg = JSON.parse(m);
        if (msg.id !== undefined && pending.has(msg.id)) {
            const p = pending.get(msg.id);
            pending.delete(msg.id);
            if (msg.error) p.reject(new Error(JSON.stringify(msg.error)));
            else p.resolve(msg.result);
        } else if (msg.method) {
            for (const w of waiters.splice(0)) {
                if (w.method === msg.method) w.resolve(msg.params);
                else waiters.push(w);
            }
        }
    });
    await new Promise((resolve, reject) => {
        ws.on("open", resolve);
        ws.on("error", reject);
    });
    const send = (method, params) =>
        new Promise((resolve, reject) => {
            const id = ++next;
            pending.set(id, {resolve, reject});
            ws.send(JSON.stringify({id, method, params: params || {}}));
        });
    const event = (method) => new Promise((resolve) => waiters.push({method, resolve}));
    await send("Page.enable");
    const loaded = event("Page.loadEventFired");
    await send("Page.navigate", {url});
    await loaded;
    const snap = await send("Page.captureSnapshot", {format: "mhtml"});
    fs.writeFileSync(out, snap.data, "binary");
    await getJson("/json/close/" + target.id).catch(() => {});
    ws.close();
}

main().then(
    () => process.exit(0),
    (e) => {
        console.error(String(e));
        process.exit(1);
    }
);
