#!/usr/bin/python3
"""Reference for the Firebase event tests: applies the put and patch events of a recorded
event stream (text/event-stream lines "event: NAME" and "data: JSON") to a document and
compares the result with a JSON file, exactly (types included: "3" is not 3, true is not 1).

usage: apply_events.py EVENTS_FILE RESULT_JSON_FILE
Prints "same" and exits 0 when the documents are equal; prints both and exits 1 otherwise.
"""
import json
import sys


def split_path(path):
    return [p for p in path.split("/") if p != ""]


def put(doc, path, value):
    keys = split_path(path)
    if not keys:
        return value if isinstance(value, dict) else {}
    node = doc
    for k in keys[:-1]:
        if not isinstance(node.get(k), dict):
            node[k] = {}
        node = node[k]
    if value is None:
        node.pop(keys[-1], None)
    else:
        node[keys[-1]] = value
    return doc


def patch(doc, path, data):
    node = doc
    for k in split_path(path):
        if not isinstance(node.get(k), dict):
            node[k] = {}
        node = node[k]
    for k, v in data.items():
        if v is None:
            node.pop(k, None)
        else:
            node[k] = v
    return doc


def events(text):
    name = None
    for line in text.splitlines():
        if line.startswith("event:"):
            name = line[6:].strip()
        elif line.startswith("data:") and name is not None:
            yield name, line[5:].strip()
            name = None


def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a.keys()) == list(b.keys()) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        stream = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        got = json.load(f)
    doc = {}
    for name, data in events(stream):
        if name in ("keep-alive", "rules_debug"):
            continue
        ev = json.loads(data)
        if name == "put":
            doc = put(doc, ev.get("path", ""), ev["data"])
        elif name == "patch":
            doc = patch(doc, ev.get("path", ""), ev["data"])
    if same(doc, got):
        print("same")
        return 0
    print("expected:", json.dumps(doc))
    print("got:     ", json.dumps(got))
    return 1


if __name__ == "__main__":
    sys.exit(main())
