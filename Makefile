# DEVUDE: `make` builds, `make run` starts the program on the demo tables, `make test` runs every
# test, `make bench` runs the benchmarks, `make fuzz` builds the libFuzzer targets with clang.
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
REL   := build/release
DBG   := build/debug
BENCH := build/bench
FUZZ  := build/fuzz

.PHONY: all deps build run test bench fuzz clean

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	@cmake -S . -B $(REL) -DCMAKE_BUILD_TYPE=Release -DDEVUDE_TESTS=OFF >/dev/null
	@cmake --build $(REL) -j $(JOBS)

run: build
	@if [ -x $(REL)/mkdemo ] && [ ! -d demo ]; then $(REL)/mkdemo demo; fi
	@mkdir -p demo
	@cd demo && PATH="$(CURDIR)/$(REL)/help:$$PATH" ../$(REL)/devude CUST

test: deps
	@cmake -S . -B $(DBG) -DCMAKE_BUILD_TYPE=Debug -DDEVUDE_SANITIZE=ON -DDEVUDE_TESTS=ON >/dev/null
	@cmake --build $(DBG) -j $(JOBS)
	@cd $(DBG) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DDEVUDE_TESTS=OFF -DDEVUDE_BENCH=ON >/dev/null
	@cmake --build $(BENCH) -j $(JOBS)
	@fail=0; for b in $(BENCH)/bench/bench_*; do [ -x "$$b" ] || continue; "$$b" || fail=1; done; exit $$fail

fuzz: deps
	@CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=Debug -DDEVUDE_TESTS=ON -DDEVUDE_FUZZ_ENGINE=ON \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets

clean:
	rm -rf build
