# The commands of the README. Each installs what it needs, configures and
# builds by itself, and is safe to run again.
.PHONY: all deps build demo test fuzz screenshots deb windows clean

# Seconds per fuzz target: make fuzz FUZZ_SECONDS=3600
FUZZ_SECONDS ?= 300

all: build

deps:
	@scripts/deps.sh

build: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON >/dev/null
	@cmake --build build -j $$(nproc)

# The demo installs and builds only what it runs: the window, kestrel-cli
# and the router simulator, in a build of their own without the tests.
DEMO_PROGRAMS = kestrel kestrel-cli kestrel-routersim

demo:
	@scripts/deps.sh --demo
	@cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
	  -DKESTREL_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-demo -j $$(nproc) --target $(DEMO_PROGRAMS)
	@KESTREL_BUILD_DIR=build-demo scripts/demo.sh

test: deps
	@scripts/run-tests.sh

# The Windows programs, cross-compiled: dist/kestrel-VERSION-win64.zip.
windows: deps
	@scripts/package-windows.sh

# Refreshes docs/screenshots/ from the X server tests (Xvfb and xdotool).
screenshots: build
	@scripts/screenshots.sh

# The Debian packages, built by dpkg-buildpackage from debian/:
# build/kestrel_1.1.0-1_amd64.deb, build/kestrel-cli_1.1.0-1_amd64.deb,
# build/kestrel-routersim_1.1.0-1_amd64.deb, their -dbgsym packages and
# build/kestrel-ansible_1.1.0-1_all.deb. Installs only the Build-Depends.
deb:
	@scripts/deps.sh --deb
	@scripts/build-deb.sh build

# Each fuzz target for FUZZ_SECONDS, with a report of executions, coverage
# and crashes.
fuzz: deps
	@fuzz/run-fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-demo build-fuzz build-windows dist
