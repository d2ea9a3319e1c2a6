# Shared by scripts/run and scripts/test. Sourced, not run.

set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_root"

# Debian packages the build and the tests need.
vandrel_packages=(
    cmake ninja-build g++ pkg-config
    juce-modules-source lv2-dev libfftw3-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libcli11-dev
    lilv-utils liblilv-dev libx11-dev sordi
    libasound2-dev libjack-jackd2-dev
    xvfb xauth
    jackd2 x11-utils x11-apps netpbm xdotool
    help2man librsvg2-bin
)

# A real LV2 host, for looking at the plug-in's window (scripts/screenshot --lv2).
lv2_host_packages=(jalv)

# What making and checking the Debian package needs beyond the build (scripts/package and the
# packaging tests): dpkg-shlibdeps, lintian, desktop-file-validate.
packaging_packages=(dpkg-dev lintian desktop-file-utils)

# Installs what is missing: with apt-get when root, else prints the one command needed.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] && return 0

    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages; install them with:" >&2
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi

    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
        apt-get update
        apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# Build jobs: every core unless VANDREL_JOBS says otherwise (several trees built at once).
build_jobs="${VANDREL_JOBS:-$(nproc)}"

# Configures a build tree when it is new or was configured with other arguments (then
# from scratch, so that a change of compiler takes).
#   configure_tree DIR [extra cmake arguments...]
configure_tree() {
    local dir="$1"
    shift
    local stamp="$dir/.vandrel-configured-with"
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$*" ]; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
        printf '%s' "$*" > "$stamp"
    fi
}

# Configures when needed and builds everything in one build tree.
#   build_tree DIR [extra cmake arguments...]
build_tree() {
    configure_tree "$@"
    cmake --build "$1" --parallel "$build_jobs"
}

# Configures when needed and builds only the named targets and what they link, so that a
# program can start before the tests and benchmarks are built.
#   build_targets DIR TARGET...
build_targets() {
    local dir="$1"
    shift
    configure_tree "$dir"
    cmake --build "$dir" --parallel "$build_jobs" --target "$@"
}

# The standalone application's target and where it is built.
standalone_target=VandrelClean_Standalone
standalone_app="build/plugin/VandrelClean_artefacts/Release/Standalone/Vandrel Clean"

# Where ./scripts/install puts things without --prefix: root's /usr/local, else the user's
# ~/.local (with the plug-ins in ~/.lv2 and ~/.vst3).
default_install_prefix() {
    if [ "$(id -u)" -eq 0 ]; then
        echo /usr/local
    else
        echo "$HOME/.local"
    fi
}

# The list of what ./scripts/install installed under a prefix, which ./scripts/uninstall reads.
install_manifest_of() {
    echo "$1/share/vandrel-clean/install-manifest.txt"
}

# The AddressSanitizer tree, shared by scripts/test --sanitize address and scripts/fuzz:
# clang, the whole suite under AddressSanitizer and UBSan with libFuzzer's coverage
# instrumentation, and the fuzz targets, which alone link libFuzzer.
asan_tree=build-asan
asan_tree_args=(
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVANDREL_SANITIZE=address
    -DVANDREL_BUILD_PLUGIN=OFF -DVANDREL_BUILD_BENCHMARKS=OFF
)
asan_packages=(clang libclang-rt-14-dev)
