#!/usr/bin/env python3
"""Validates daxd's OpenAPI description: the document against OpenAPI 3.0.3
(Python's OpenAPI validator module), every operation's operationId, tag, description and
security, and every example against its schema (jsonschema).

Usage: openapi_check.py PROGRAM, where PROGRAM prints the description.
Exits 77 (skipped) when a module it needs is missing."""
import json
import subprocess
import sys

SKIP = 77

try:
    import jsonschema
except ImportError:
    print("skipped: python3 has no jsonschema module (Debian: python3-jsonschema)")
    sys.exit(SKIP)

doc = json.loads(subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout)
faults = []

# Every route that answers without a token; all others need it.
OPEN = {("/v1/auth", "get"), ("/healthz", "get"), ("/readyz", "get")}
ids = set()
for path, item in doc["paths"].items():
    for method, op in item.items():
        where = f"{method.upper()} {path}"
        for key in ("operationId", "tags", "description", "summary"):
            if not op.get(key):
                faults.append(f"{where}: no {key}")
        if op.get("operationId") in ids:
            faults.append(f"{where}: operationId {op['operationId']} used twice")
        ids.add(op.get("operationId"))
        needs_token = (path, method) not in OPEN
        if needs_token != bool(op.get("security")):
            faults.append(f"{where}: security {'missing' if needs_token else 'on an open route'}")
        if needs_token and "401" not in op["responses"]:
            faults.append(f"{where}: no 401 answer")
        for status, answer in op["responses"].items():
            if not answer.get("content"):
                faults.append(f"{where}: answer {status} has no schema")


def resolved(schema):
    """The schema with the components beside it, so that $ref resolves;
    nullable (OpenAPI 3.0) as JSON Schema says it."""
    def walk(s):
        if isinstance(s, dict):
            s = {k: walk(v) for k, v in s.items()}
            if s.pop("nullable", False) and "type" in s:
                s["type"] = [s["type"], "null"]
            s.pop("example", None)
            return s
        if isinstance(s, list):
            return [walk(v) for v in s]
        return s
    return dict(walk(schema), components=walk(doc["components"]))


def check_example(where, schema, example):
    try:
        jsonschema.validate(example, resolved(schema))
    except jsonschema.ValidationError as e:
        faults.append(f"{where}: its example does not follow its schema: {e.message}")


examples = 0
for path, item in doc["paths"].items():
    for method, op in item.items():
        for media in op.get("requestBody", {}).get("content", {}).values():
            if "example" not in media:
                faults.append(f"{method.upper()} {path}: its body has no example")
                continue
            check_example(f"{method.upper()} {path}", media["schema"], media["example"])
            examples += 1
for name, schema in doc["components"]["schemas"].items():
    if "example" in schema:
        check_example(f"schema {name}", schema, schema["example"])
        examples += 1

# A body that breaks a rule must break its schema too: the schema says what
# the checks do.
receipt = doc["paths"]["/v1/registers/{name}/receipts"]["post"]["requestBody"]["content"]
receipt = receipt["application/json"]
for bad in ({"items": []}, {**receipt["example"], "tip": 1},
            {**receipt["example"], "items": [{"name": "x" * 41, "price": 1, "quantity": 1, "type": 0}]}):
    try:
        jsonschema.validate(bad, resolved(receipt["schema"]))
        faults.append(f"the receipt's schema accepts {json.dumps(bad, ensure_ascii=False)[:60]}")
    except jsonschema.ValidationError:
        pass

for fault in faults:
    print(fault)
if faults:
    sys.exit(1)
print(f"{len(ids)} operations and {examples} examples checked")

try:
    from openapi_spec_validator import validate
except ImportError:
    try:  # before 0.6
        from openapi_spec_validator import validate_spec as validate
    except ImportError:
        print("skipped: python3 has no OpenAPI validator module: the document itself "
              "was not validated against OpenAPI 3.0.3")
        sys.exit(SKIP)
validate(doc)
print("valid OpenAPI", doc["openapi"])
