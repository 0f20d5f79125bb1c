# Shared by the scripts: dependencies once, then build trees made from the CMake presets.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# Paths inside the clone are hashed relative to it, so another clone reuses compiled objects.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

source scripts/timed.sh
timed "deps.sh${deps_extra:+ $deps_extra}" bash scripts/deps.sh ${deps_extra:-}

# Your own JUCE 8 or Highway checkout replaces the fetched one.
overrides=()
[ -z "${JUCE_DIR:-}" ] || overrides+=(-DJUCE_DIR="$JUCE_DIR")
[ -z "${HWY_DIR:-}" ] || overrides+=(-DHWY_DIR="$HWY_DIR")

# configure PRESET [CMAKE OPTIONS...]: configures the preset's tree.
configure() {
    cmake --preset "$1" "${overrides[@]}" "${@:2}" >/dev/null
}
