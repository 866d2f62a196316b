#!/usr/bin/env bash
# The Kubernetes example is well-formed YAML that says what it means (not run here): an Indexed
# Job whose pods each take the shard of their index over the ConfigMap's list, N in --shard being
# the job's completions, writing to the volume the claim provides.
set -euo pipefail
python3 - "$(dirname "$0")/kubernetes-indexed-job.yaml" <<'PYTHON'
import sys, yaml

documents = {d["kind"]: d for d in yaml.safe_load_all(open(sys.argv[1]))}
assert set(documents) == {"ConfigMap", "PersistentVolumeClaim", "Job"}, documents.keys()
job = documents["Job"]["spec"]
assert job["completionMode"] == "Indexed" and job["parallelism"] == job["completions"], job
pod = job["template"]["spec"]
(container,) = pod["containers"]
command = container["command"][-1]
shard = "--shard $((JOB_COMPLETION_INDEX + 1))/%d " % job["completions"]
assert shard in command, command
mounts = {m["name"]: m["mountPath"] for m in container["volumeMounts"]}
volumes = {v["name"]: v for v in pod["volumes"]}
config = documents["ConfigMap"]
assert volumes["list"]["configMap"]["name"] == config["metadata"]["name"], volumes
(key,) = config["data"]
assert "-i %s/%s " % (mounts["list"], key) in command, command
assert volumes["archive"]["persistentVolumeClaim"]["claimName"] == \
    documents["PersistentVolumeClaim"]["metadata"]["name"]
assert "ReadWriteMany" in documents["PersistentVolumeClaim"]["spec"]["accessModes"]
assert "-d %s " % mounts["archive"] in command, command
print("Kubernetes Indexed Job example: well-formed")
PYTHON
