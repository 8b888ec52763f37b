# make run   - install what is missing, build optimised, run the main job (korvel and lumet-sim)
# make print-demo - the sample tag printed on lumet-sim from the command line (lumetctl)
# make test  - install what is missing, build under the sanitizers, run every test and fuzzer
# make bench - build optimised and run every benchmark

.PHONY: all deps run print-demo test unit fuzz bench clean

all: run

deps:
	@bash scripts/setup-deps.sh

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

run: build-release
	@bash scripts/run.sh

print-demo: build-release
	@bash scripts/print-demo.sh

test: unit fuzz

unit: deps
	cmake --preset test
	cmake --build --preset test
	ctest --preset test

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset fuzz

bench: build-release
	@bash scripts/bench.sh

clean:
	rm -rf build
