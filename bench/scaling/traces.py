"""Inputs of the run-artifact scaling cases; the same arguments always give the same bytes.

  traces.py events-array FILE N   an agent trace whose events array holds N small items
  traces.py events-object FILE N  the same events as an object keyed by event id
  traces.py docs FILE N           a --retrieved-docs file of N documents
  traces.py artifacts DIR N       baseline.json and current.json of N documents each, half shared,
                                  indented as save-run writes them
"""
import json
import random
import sys

rng = random.Random(35)
WORDS = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 9)))
         for _ in range(3000)]
KINDS = ["token", "tool_call", "tool_result", "log"]


def words(count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


def event(i):
    return {"type": KINDS[i % len(KINDS)], "seq": i, "delta": rng.choice(WORDS)}


def doc(i):
    return {"id": "doc-%07d" % i, "text": words(rng.randint(20, 40)),
            "score": round(rng.random(), 4), "source": "docs/%d.md" % (i % 500),
            "metadata": {"section": rng.choice(WORDS), "rank": i}}


def trace(events):
    return {"question": "How long do card refunds take?",
            "events": events,
            "retrieval": {"docs": [doc(i) for i in range(20)]},
            "answer": "Card refunds reach the customer within ten business days."}


def write(path, value, indent=None):
    with open(path, "w") as out:
        json.dump(value, out, indent=indent)


def main():
    kind, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if kind == "events-array":
        write(path, trace([event(i) for i in range(count)]))
    elif kind == "events-object":
        write(path, trace({"evt-%07d" % i: event(i) for i in range(count)}))
    elif kind == "docs":
        write(path, {"retrieved_docs": [doc(i) for i in range(count)]})
    elif kind == "artifacts":
        docs = [doc(i) for i in range(count * 3 // 2)]
        for name, part in (("baseline", docs[:count]), ("current", docs[count // 2:])):
            answer = " ".join(d["text"].split()[0] for d in part[:2000])
            write("%s/%s.json" % (path, name),
                  {"question": "What changed?", "answer": answer, "retrieved_docs": part,
                   "claims": [], "metrics": None, "context": None}, indent=2)
    else:
        sys.exit("unknown kind " + kind)


main()
