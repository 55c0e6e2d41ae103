# The ctest labels of the tests in kalderex_tests, given by name: each label
# lists GoogleTest filter patterns (`*` stands for any text), and a test
# whose name matches one of them carries the label.
#
#   long     the rows that take most of the suite's time: `ctest -LE long`
#            leaves them out for a quick loop.
#   threads  the rows where threads run for the behaviour under test: the
#            output file's writer thread, the workers that fill the files of
#            the entries ahead, the encoder's threads, and runs that end
#            while any of them works. CI runs `ctest -L threads` under
#            ThreadSanitizer.
#
# The test test_labels fails when a pattern matches no test, so a renamed
# test cannot drop out of its label unseen. The fuzz corpus replays carry
# their labels in fuzz/CMakeLists.txt.

set(KALDEREX_TEST_LABELS long threads)

set(KALDEREX_LABEL_long
    # 2^30 chunks of a sparse archive.
    "HostileSizes.ACompressedSizeNear2To31EndsAtItsCount"
    # 300,000 files packed fresh under the memory bound.
    "MemoryFollowsTheTables.AFreshArchiveOfManyFiles")

set(KALDEREX_LABEL_threads
    # The block copy and the decoder into the output file, whose full
    # buffers go to the writer thread, and the writer's failures.
    "CopyBlocks.*"
    "DecodeCompressed.*"
    "OutputFile.*"
    # Whole runs in the test's own process, ended in every way while the
    # writer and the workers hold files.
    "RunResources.*"
    # The encoder on one to eight threads, in process and in kalderex-pack.
    "EncodeChunkStream.*"
    "PackInvariant.OneThreadAndEightWriteTheSameBytes"
    # The workers ahead: runs that must equal the run on one processor, the
    # parted decode of large entries, signals in the middle of them, and the
    # workers' start at two processors.
    "Parallel/*"
    "ParallelLargeEntries.*"
    "WorkAhead.*"
    # Runs that end while the threads work: a signal during a large entry or
    # a blocked console write, an archive cut at every byte, a full disk, a
    # file-size limit, a level that is a file, a kept directory moved away.
    "Signals/SignalDuringALargeEntry.*"
    "Interrupt.*"
    "Truncation.*"
    "Entries/OutputOnFullDisk.*"
    "FileSizeLimit.*"
    "Directories.*"
    "Runs/KeptDirectory.*"
    # A disk that fills with workers and on one processor, a directory that
    # folds case, names taken by another process during the run.
    "Disks/FullDiskWithWorkers.*"
    "NearlyFullDisk.*"
    "CaseFoldingDirectory.*"
    "ParallelNames.*")

# The regular expression of a filter pattern: the whole name, `*` any text.
function(kalderex_label_regex pattern out)
  string(REGEX REPLACE "([][.+?^$(){}|\\])" "\\\\\\1" regex "${pattern}")
  string(REPLACE "*" ".*" regex "${regex}")
  set(${out} "^${regex}$" PARENT_SCOPE)
endfunction()
