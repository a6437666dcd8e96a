# User-facing targets: run, check, test, bench, fuzz. Each installs what is missing first.
# JOBS caps the parallel compile and test jobs (default: every core), e.g. make check JOBS=4.
JOBS ?= $(shell nproc)
GEN := -G Ninja
FUZZ_SECONDS ?= 60
# Test programs whose code runs on several threads; they also run under ThreadSanitizer.
TSAN_TESTS := test_foundation test_api test_xml test_json test_pki test_tls test_mime test_net test_ftp \
	test_http:HttpBgThread.*:HttpAsync.*:HttpCallbackThreads.* test_zip:ZipConcurrentRead.*

# make bench QUICK=1: shorter runs, and no benchmark writes a file over 64 MiB.
QUICK ?=
BENCH_ENV := $(if $(QUICK),VELMORA_BENCH_QUICK=1,)
BENCH_MIN_TIME := $(if $(QUICK),0.05,0.2)

.PHONY: run check test bench fuzz docs deps clean

# The Debian packages, and the npm peers of the tests beside the build trees (build/node*).
deps:
	@scripts/install-deps.sh build

build/release/build.ninja: CMakeLists.txt | deps
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release

run: deps
	@cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release > /dev/null
	@cmake --build build/release --target vmconsole -j $(JOBS) > build/release-run.log || { cat build/release-run.log; exit 1; }
	@./build/release/vmconsole

# The everyday loop: the release build and its tests only. make test stays the full gate.
check: deps
	@cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release > /dev/null
	cmake --build build/release -j $(JOBS)
	@scripts/check-includes.sh
	@scripts/check-house-rules.sh
	cd build/release && ctest --output-on-failure -j $(JOBS)

# The whole gate (scripts/run-tests.sh): every step runs even after a failed one, and the
# failed steps are named at the end. ThreadSanitizer programs run side by side as far as the
# available memory allows.
test: deps
	@JOBS=$(JOBS) TSAN_TESTS="$(TSAN_TESTS)" scripts/run-tests.sh

# The reference of the public headers, build/docs/html/index.html (Doxygen, docs/Doxyfile);
# fails listing the public members that have no documentation.
docs: deps
	@cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release > /dev/null
	@scripts/check-docs.sh

bench: deps
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && $(BENCH_ENV) "$$b" --benchmark_min_time=$(BENCH_MIN_TIME); done

# Every target runs (a failing one does not stop the rest); failures are listed at the end.
# libFuzzer writes new inputs to build/fuzz/corpus/<target>/ and crash inputs to
# build/fuzz/artifacts/<target>/ (never into the checkout); copy a crash input to
# fuzz/crashes/<target>/ to have `make test` replay it from then on.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF -DVELMORA_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	@failed=; for f in build/fuzz/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; n=$$(basename $$f); t=$${n#fuzz_}; \
	  mkdir -p build/fuzz/corpus/$$n build/fuzz/artifacts/$$t; \
	  seeds=fuzz/seeds/$$t; [ -d "$$seeds" ] || seeds=; \
	  echo "== $$n ($(FUZZ_SECONDS)s)"; \
	  if "$$f" -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=10 \
	      -artifact_prefix=build/fuzz/artifacts/$$t/ build/fuzz/corpus/$$n $$seeds > build/fuzz/$$n.log 2>&1; \
	  then tail -n 1 build/fuzz/$$n.log; \
	  else failed="$$failed $$t"; tail -n 25 build/fuzz/$$n.log; fi; \
	done; \
	if [ -n "$$failed" ]; then \
	  echo "== fuzz targets that failed:$$failed"; \
	  for t in $$failed; do echo "   $$t: log build/fuzz/fuzz_$$t.log, inputs:" $$(ls build/fuzz/artifacts/$$t); done; \
	  echo "   (copy an input to fuzz/crashes/<target>/ so that make test replays it)"; exit 1; \
	fi

clean:
	rm -rf build
