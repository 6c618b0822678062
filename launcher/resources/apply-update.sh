# Installs a staged launcher bundle in place of the running one once the launcher has quit, then
# starts the new launcher. Run by the launcher as bash -c with the name "tarn-update":
#   tarn-update <staged bundle> <running bundle> <launcher process id>
# The new bundle is copied beside the running one and takes its name by renames; whatever fails,
# the running bundle stays or is put back as it was.
set -euo pipefail
staged=$1
running=${2%/}
launcher=$3
name=$(basename "$running")
holder=$(dirname "$running")

# The launcher quits right after starting this script; 60 s is far more than it needs.
for _ in $(seq 600); do
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$launcher" 2>/dev/null; then
  echo "tarn-update: the launcher (process $launcher) did not quit; nothing was installed" >&2
  exit 1
fi

incoming=$(mktemp -d "$holder/.$name.incoming-XXXXXX")
previous="$holder/.$name.previous-$$"
# Also when a signal ends the script (bash runs the EXIT trap then): stopped between the renames,
# the running bundle is put back first.
cleanup() {
  if [ ! -e "$running" ] && [ -e "$previous" ]; then
    mv -T "$previous" "$running" || true
  fi
  rm -rf "$incoming"
}
trap cleanup EXIT
cp -R --preserve=mode,timestamps,links --no-dereference "$staged/." "$incoming/"
chmod 755 "$incoming"
mv -T "$running" "$previous"
if ! mv -T "$incoming" "$running"; then
  mv -T "$previous" "$running"
  echo "tarn-update: the new bundle could not take its place; the running one was put back" >&2
  exit 1
fi
rm -rf "$previous" "$(dirname "$staged")"

executable=$(sed -n 's/^CFBundleExecutable=//p' "$running/resources/info" | head -n 1)
case "$executable" in
  "" | */* | . | ..) exit 0 ;;
esac
setsid "$running/$executable" </dev/null >/dev/null 2>&1 &
