# Sourced by the build scripts: `stage <label> <command…>` runs the command and prints how long
# it took, so a CI log shows where its minutes go. Keeps the command's exit status.
stage() {
  local label="$1" start status
  shift
  start=$(date +%s)
  status=0
  "$@" || status=$?
  printf '== %s: %d s\n' "$label" "$(($(date +%s) - start))"
  return "$status"
}
