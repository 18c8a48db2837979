# The two commands of the README. Each installs what it needs, configures and
# builds by itself, and is safe to run again.
.PHONY: all deps build demo test windows clean

all: build

deps:
	@scripts/deps.sh

build: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON >/dev/null
	@cmake --build build -j $$(nproc)

demo: build
	@scripts/demo.sh

test: deps
	@scripts/run-tests.sh

# The Windows programs, cross-compiled: dist/kestrel-1.01-win64.zip.
windows: deps
	@scripts/package-windows.sh

clean:
	rm -rf build build-asan build-windows dist
