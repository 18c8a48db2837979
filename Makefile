# The two commands of the README. Each installs what it needs, configures and
# builds by itself, and is safe to run again.
.PHONY: all deps build demo test fuzz clean

# Seconds per fuzz target: make fuzz FUZZ_SECONDS=3600
FUZZ_SECONDS ?= 300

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

fuzz: deps
	@fuzz/run-fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-fuzz
