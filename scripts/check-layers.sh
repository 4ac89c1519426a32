#!/usr/bin/env bash
# Fails on an #include that crosses the layering. Each shipped folder may
# include its own headers and those of the layers its talmo_layer() line in
# CMakeLists.txt names (the same list the build links), nothing above or
# beside it. Only platform/gtk may see native toolkit headers, and nothing but
# the entry point links it. Tests, benchmarks, fuzzers and tools may include
# anything.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed
while read -r layer deps; do
  allowed[$layer]="$layer ${deps:-}"
done < <(sed -nE 's/^talmo_layer\(([^)]*)\).*/\1/p' CMakeLists.txt)
if ((${#allowed[@]} == 0)); then
  echo "check-layers: no talmo_layer() lines in CMakeLists.txt" >&2
  exit 2
fi
# The native backend implements the seam and uses nothing above it.
allowed[platform/gtk]="platform/gtk platform base"

native='^(gtk|gdk|gsk|webkit|jsc|glib|gio|gobject|libsoup|X11|wayland|cairo|pango|graphene)'
status=0
report() {
  echo "$1:$2: $3" >&2
  status=1
}

for folder in "${!allowed[@]}"; do
  [[ -d "$folder" ]] || continue
  # platform/gtk is its own room, checked on its own.
  skip=()
  [[ "$folder" == platform ]] && skip=(--exclude-dir=gtk)
  while IFS=: read -r file line text; do
    if [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      path="${BASH_REMATCH[1]}"
      [[ "$path" == */* ]] || continue  # generated build settings
      if [[ "$path" == platform/gtk/* ]]; then target=platform/gtk; else target="${path%%/*}"; fi
      [[ " ${allowed[$folder]} " == *" $target "* ]] ||
        report "$file" "$line" "\`$folder\` may not include \"$path\" (it may use: ${allowed[$folder]})"
    elif [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      path="${BASH_REMATCH[1]}"
      if [[ "$folder" != platform/gtk && "$path" =~ $native ]]; then
        report "$file" "$line" "native header <$path> outside platform/gtk"
      fi
    fi
  done < <(grep -rnE "${skip[@]}" --include='*.h' --include='*.cpp' --include='*.c' \
    '^[[:space:]]*#[[:space:]]*include' "$folder" || true)
done

if ((status)); then
  echo "check-layers: includes cross the layering (see CMakeLists.txt, talmo_layer)" >&2
fi
exit "$status"
