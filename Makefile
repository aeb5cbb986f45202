# calorix: `make` builds, `make run ARGS='...'` installs what building and running need, builds the
# program alone and starts it, `make try` does the same on a made-up machine, `make test` installs
# what the tests need as well and runs every test (also under AddressSanitizer), `make bench` runs
# the benchmarks. CMAKE_FLAGS reach every build directory, also one that is already configured.

BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
ARGS       ?=
CMAKE_FLAGS ?=

.PHONY: all configure program run try test test-asan bench install uninstall package demo clean deps deps-run

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# CMake runs when there is no cache yet, and whenever flags are given, so they take effect. A new
# build directory starts without the tests, which need packages that running does not; make test
# switches them on in the same directory, and later runs keep whatever the cache says.
configure:
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
		cmake -S . -B $(BUILD) -DCALORIX_TESTS=OFF $(CMAKE_FLAGS); \
	elif [ -n "$(strip $(CMAKE_FLAGS))" ]; then \
		cmake -S . -B $(BUILD) $(CMAKE_FLAGS); fi

# The program and the files installed with it, none of the tests.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target calorix

# What building and running need; the test set (deps) holds it too.
deps-run:
	scripts/install-deps run

deps:
	scripts/install-deps test

run: deps-run program
	./$(BUILD)/calorix $(ARGS)

# The window on $DISPLAY, on the made-up machine of make demo (a private mount namespace).
try: deps-run program
	scripts/try $(BUILD) $(ARGS)

test: deps
	cmake -S . -B $(BUILD) -DCALORIX_WERROR=ON -DCALORIX_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) test-asan
	FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) scripts/fuzz 20

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCALORIX_SANITIZE=ON -DCALORIX_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# fuzz: every libFuzzer target for 20 s. stress: the long runs, fuzzing 300 s per target, the
# 10,000-event monkey under AddressSanitizer, valgrind memcheck and a 10-minute soak. stress-suite:
# make test's CTest suites (plain and AddressSanitizer builds) three times in a row while
# stress-ng keeps every core busy.
.PHONY: fuzz stress stress-suite deps-stress
fuzz: deps
	FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) scripts/fuzz 20

stress: deps all
	FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) scripts/fuzz 300
	cmake -S . -B $(ASAN_BUILD) -DCALORIX_SANITIZE=ON -DCALORIX_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target e2e_tests
	CALORIX_MONKEY_EVENTS=10000 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ASAN_OPTIONS=detect_leaks=1 \
		$(ASAN_BUILD)/tests/e2e_tests --gtest_filter='Monkey*'
	scripts/memcheck $(BUILD)
	scripts/soak 600 $(BUILD)

deps-stress:
	scripts/install-deps stress

stress-suite: deps-stress
	cmake -S . -B $(BUILD) -DCALORIX_WERROR=ON -DCALORIX_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCALORIX_SANITIZE=ON -DCALORIX_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	JOBS=$(JOBS) scripts/stress-suite 3 $(BUILD) $(ASAN_BUILD)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCALORIX_BENCH=ON -DCALORIX_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/run-benchmarks $(BENCH_BUILD)

# DESTDIR is honoured by cmake --install itself; the program is installed stripped, as the package
# holds it.
PREFIX ?= /usr/local
install: program
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Removes every file `make install` puts under $(DESTDIR)$(PREFIX) (give both as installing did):
# the install rules of $(BUILD) are run into a scratch folder, and what they lay out there is
# removed from the real place, then the program's own folder (share/doc/calorix) once it is
# empty; folders other programs share stay.
uninstall:
	@staged=$$(mktemp -d) || exit 1; trap 'rm -rf "$$staged"' EXIT; \
	DESTDIR="$$staged" cmake --install $(BUILD) --prefix $(PREFIX) >/dev/null || exit 1; \
	cd "$$staged" && for file in $$(find . ! -type d | sort); do \
		target="$(DESTDIR)/$${file#./}"; \
		if [ -e "$$target" ] || [ -L "$$target" ]; then rm -f -- "$$target" && echo "removed $$target"; fi; \
	done; \
	for folder in $$(find . -depth -type d -name calorix); do \
		target="$(DESTDIR)/$${folder#./}"; \
		if [ -d "$$target" ]; then rmdir --ignore-fail-on-non-empty -- "$$target"; fi; \
	done

# The package's files and archive members carry the time of the last commit, so that one commit
# gives the same .deb wherever and whenever it is built (no time of building, no build path).
SOURCE_DATE_EPOCH ?= $(shell git -C $(CURDIR) log -1 --format=%ct 2>/dev/null)
package: deps all
	cd $(BUILD) && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB

# Screenshots of each layout on a private X server against a made-up machine (build/demo*.png).
demo: all
	scripts/demo $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
