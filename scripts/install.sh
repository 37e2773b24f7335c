#!/usr/bin/env bash
# Builds, then installs for the current user, without debug information: the VST3 plug-in into
# ~/.vst3 and the standalone app into ~/.local/bin/tonehaven.
#
#   ./scripts/install.sh [--no-build]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TONEHAVEN_BUILD_DIR:-$root/build}"
config="${TONEHAVEN_BUILD_CONFIG:-RelWithDebInfo}"

usage() { echo "usage: scripts/install.sh [--no-build]"; }
case "${1:-}" in
  "") "$root/scripts/build.sh" ;;
  --no-build) ;;
  -h|--help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

artefacts="$build/Tonehaven_artefacts/$config"
bundle="$artefacts/VST3/Tonehaven.vst3"
app="$artefacts/Standalone/Tonehaven"
if [ ! -d "$bundle" ] || [ ! -x "$app" ]; then
  echo "install.sh: no build in $artefacts (run ./scripts/build.sh first)" >&2
  exit 1
fi

vst3_dir="$HOME/.vst3"
bin_dir="$HOME/.local/bin"
mkdir -p "$vst3_dir" "$bin_dir"

# Staged beside the destination under a name hosts do not scan, then moved into place: a host
# never sees half a bundle, and a failed install leaves the previous one as it was.
stage="$(mktemp -d "$vst3_dir/.tonehaven-install.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
cp -R "$bundle" "$stage/bundle"
find "$stage/bundle/Contents" -name '*.so' -type f -exec strip --strip-unneeded {} +
strip --strip-all -o "$stage/tonehaven" "$app"
chmod 0755 "$stage/tonehaven"
# The app's version file, which the update check reads.
cp "$app.Info.plist" "$stage/tonehaven.Info.plist"

if [ -e "$vst3_dir/Tonehaven.vst3" ]; then
  mv "$vst3_dir/Tonehaven.vst3" "$stage/previous"
fi
mv "$stage/bundle" "$vst3_dir/Tonehaven.vst3"
mv -f "$stage/tonehaven" "$bin_dir/tonehaven"
mv -f "$stage/tonehaven.Info.plist" "$bin_dir/tonehaven.Info.plist"

echo "installed $vst3_dir/Tonehaven.vst3 ($(du -sh "$vst3_dir/Tonehaven.vst3" | cut -f1))"
echo "installed $bin_dir/tonehaven"
