"""Plain-Python peer of the engine benchmarks: the same work, written the way a Python
programmer would, timed by itself.

  chain N      a chain of N Transform conversions over a dict context, with results
  loop S       a 1,000-element loop (a fresh context copy per element) after S outputs
  while S      a 1,001-pass loop over a working context after S outputs
  file PATH    read a project file, order and run its scripts, print the report lines
Prints one JSON line with the seconds taken (file mode prints the report, then the time
on standard error).
"""

import json
import math
import subprocess
import sys
import threading
import time

# Indexed by node position modulo 6, as in engine_compare.cpp.
ROWS = [("x", "x"), ("string", "number"), ("number", "string"), ("String", "NUMBER"),
        ("num", "string"), ("string", "string")]


def shortest(value):
    if value.is_integer():
        return str(int(value))
    text = repr(value)
    if "e" in text:
        text = format(value, "f").rstrip("0")
    return text


def transform(frm, to, value):
    frm, to = frm.lower(), to.lower()
    if frm == "bool" and to == "string":
        if not isinstance(value, bool):
            return None, "Input is not a bool"
        return ("true" if value else "false"), None
    if frm == "string" and to == "bool":
        if not isinstance(value, str):
            return None, "Input is not a string"
        low = value.lower()
        if low in ("true", "false"):
            return low == "true", None
        return None, "Input string is not a valid bool"
    if frm == "string" and to in ("number", "num"):
        if not isinstance(value, str):
            return None, "Input is not a string"
        try:
            number = float(value)
        except ValueError:
            return None, "Input string is not a valid number"
        return (number if math.isfinite(number) else None), None
    if frm in ("number", "num") and to == "string":
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            return None, "Input is not a number"
        return shortest(float(value)), None
    if frm == to:
        return value, None
    return None, "Unsupported transform: %s -> %s" % (frm, to)


def quote(text):
    return '"' + (text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")
                  .replace("\r", "\\r").replace("\n", "\\n").replace("\0", "\\0")) + '"'


def value_text(value):
    if value is None:
        return "Null"
    if isinstance(value, bool):
        return "Bool(true)" if value else "Bool(false)"
    if isinstance(value, (int, float)):
        return "Number(%s)" % json.dumps(value)
    if isinstance(value, str):
        return "String(%s)" % quote(value)
    if isinstance(value, list):
        return "Array [" + ", ".join(value_text(v) for v in value) + "]"
    return "Object {" + ", ".join(quote(k) + ": " + value_text(v)
                                  for k, v in sorted(value.items())) + "}"


def some(text):
    return "None" if text is None else "Some(%s)" % text


def chain(n):
    nodes = [("n%d" % i, "n%d" % (i - 1)) + ROWS[i % len(ROWS)] for i in range(1, n)]
    lock = threading.Lock()
    start = time.perf_counter()
    context = {"n0": "2.5"}
    results = {}
    for node_id, label, frm, to in nodes:
        with lock:
            pass
        if label not in context:
            results[node_id] = (None, "Input value for key '%s' not found in context" % label)
            continue
        output, error = transform(frm, to, context[label])
        if error is None:
            context[node_id] = output
        results[node_id] = (output, error)
    return time.perf_counter() - start


def base_context(size):
    context = {"__nodes": [{"id": "n%d" % i, "node_type": "Transform"} for i in range(size)]}
    for i in range(size):
        context["n%d" % i] = [{"error": None, "output": 1}]
    return context


def loop(size):
    context = base_context(size)
    elements = ["%d.5" % i for i in range(1000)]
    start = time.perf_counter()
    records = []
    for index, element in enumerate(elements):
        scope = dict(context)
        scope["item"] = element
        scope["index"] = index
        output, error = transform("string", "number", scope["item"])
        records.append({"error": error, "output": output})
    return time.perf_counter() - start


def while_passes(size):
    context = base_context(size)
    context["flag"] = "true"
    lock = threading.Lock()
    start = time.perf_counter()
    working = dict(context)
    records = []
    for i in range(1001):
        with lock:
            pass
        working["w"] = None
        output, error = transform("string", "bool", working["flag"])
        working["input"] = output
        records.append({"error": None, "iteration": i, "output": output})
        context = working  # the pass's context becomes the node context
        working = dict(working)
        if output is not True:
            break
    return time.perf_counter() - start


def run_code(code):
    program = code + "\nimport json, sys\njson.dump(main(), sys.stdout)\n"
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True)
    return json.loads(done.stdout), None


def run_file(path):
    start = time.perf_counter()
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    # Each line is written once it is known (buffered), as the engine writes its report in
    # blocks: neither holds the whole report.
    write = sys.stdout.write
    for script in document.get("scripts", []):
        nodes = script.get("nodes", [])
        edges = [(e["source"], e["target"]) for e in script.get("edges", [])]
        by_id = {n["id"]: n for n in nodes}
        targets = {}
        degree = {n["id"]: 0 for n in nodes}
        for source, target in edges:
            targets.setdefault(source, []).append(target)
            degree[target] += 1
        queue = [n["id"] for n in nodes if degree[n["id"]] == 0]
        order = []
        while queue:
            node_id = queue.pop()
            order.append(node_id)
            for target in targets.get(node_id, []):
                degree[target] -= 1
                if degree[target] == 0:
                    queue.append(target)
        write("  Execution order: [" + ", ".join(quote(i) for i in order) + "]\n")
        context = {}
        for node_id in order:
            node = by_id[node_id]
            data = node.get("data", {})
            if node["type"] == "code":
                output, error = run_code(data.get("code", ""))
            else:
                label = data.get("label", "")
                if label not in context:
                    output, error = None, "Input value for key '%s' not found in context" % label
                else:
                    output, error = transform(data.get("from_type", ""), data.get("to_type", ""),
                                              context[label])
            if error is None:
                context[node_id] = output
            write("    Node %s: output=%s error=%s exit_code=None max_mem_kb=None "
                  "cpu_time_sec=None\n" % (node_id,
                                           some(None if output is None and error else
                                                value_text(output)),
                                           some(None if error is None else quote(error))))
    sys.stdout.flush()
    return time.perf_counter() - start


def main():
    mode, arg = sys.argv[1], sys.argv[2]
    if mode == "file":
        seconds = run_file(arg)
        with open("/proc/self/status") as status:
            peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
        print(json.dumps({"seconds": seconds, "peak_kb": peak}), file=sys.stderr)
        return
    work = {"chain": chain, "loop": loop, "while": while_passes}[mode]
    best = min(work(int(arg)) for _ in range(5))
    print(json.dumps({"seconds": best}))


if __name__ == "__main__":
    main()
