# make run   builds the program and starts it (under a virtual display when there is none)
# make test  builds everything and runs every test, then the unit tests again under ASan+UBSan
# make package  builds the Debian package build/release/nerio_<version>_<arch>.deb
.PHONY: run test build deps bench clean package

deps:
	@bash scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ./build/release/desktop/src/nerio; \
	else echo "no display: running under Xvfb"; xvfb-run -a ./build/release/desktop/src/nerio; fi

test: build
	ctest --preset release
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

package: build
	cmake --build --preset release --target package

bench: build
	bash bench/run-all

clean:
	rm -rf build
