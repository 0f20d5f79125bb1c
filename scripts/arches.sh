# Sourced by package.sh and check-package.sh: reads their "[--arch amd64|arm64|all]" into
# native_arch (this machine's Debian architecture) and arches (those to work on), and sets
# arch_deps to "arm64" when arm64 is cross-built here (for scripts/deps.sh). By default this
# machine's own; "all" adds arm64 on an amd64 machine. Needs fail() and usage.
native_arch=$(dpkg --print-architecture)
case "${1:-}" in
    "") arches=("$native_arch") ;;
    --arch) case "${2:-}" in
                all) arches=("$native_arch"); [ "$native_arch" = arm64 ] || arches+=(arm64) ;;
                amd64|arm64) arches=("$2") ;;
                *) fail "--arch takes amd64, arm64 or all" ;;
            esac ;;
    *) fail "usage: $usage" ;;
esac

arch_deps=
for a in "${arches[@]}"; do
    [ "$a" = "$native_arch" ] || arch_deps=arm64
done
