# make run      installs what the build and the program need, builds the program only, and starts it
#               (under a virtual display when there is none)
# make test     installs everything the tests need too, builds everything and runs every test, then
#               the unit tests again under ASan+UBSan
# make package  builds the Debian package build/release/nerio_<version>_<arch>.deb
.PHONY: run test build build-all deps deps-all bench clean package

deps:
	@bash scripts/install-deps build

deps-all:
	@bash scripts/install-deps

# The program alone: the executable and what it is built from, no tests or benchmarks.
build: deps
	cmake --preset release
	cmake --build --preset release --target nerio

build-all: deps-all
	cmake --preset release
	cmake --build --preset release

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ./build/release/desktop/src/nerio; \
	else echo "no display: running under Xvfb"; xvfb-run -a ./build/release/desktop/src/nerio; fi

test: build-all
	ctest --preset release
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

package: build
	cmake --build --preset release --target package

bench: build-all
	bash bench/run-all

clean:
	rm -rf build
