#pragma once
#include <cstddef>
#include <cstdint>

// Finds, in the MPEG transport stream the muxer writes, where each video key
// frame begins together with the PAT and PMT written before it, so that a
// reader starting there can decode at once. The muxer writes the program
// tables right before every key frame; the scanner learns the PMT's and the
// video's PID from the tables themselves.
class KeyFrameScanner {
 public:
  struct KeyFrame {
    int64_t position;  // of the PAT before it
    uint64_t number;   // key frames of the stream so far, this one included
  };
  // Looks at LENGTH bytes that are written at stream position POSITION (the
  // bytes go on from the previous call; a packet may be split between
  // calls). Stores the key frames that begin in them in FOUND, oldest first,
  // at most CAPACITY of them, and returns how many it stored. Key frames are
  // counted as the encoder made them, also one without tables before it,
  // which is not stored.
  int scan(const uint8_t* bytes, std::size_t length, int64_t position, KeyFrame* found,
           int capacity);
  // A new stream: everything learnt is forgotten.
  void reset();

  int videoPid() const { return videoPid_; }

 private:
  // One whole packet at POSITION; true when a key frame begins with its PAT.
  bool packet(const uint8_t* packet, int64_t position, int64_t& keyFrameStart);

  uint8_t partial_[188] = {};
  std::size_t partialLength_ = 0;
  int pmtPid_ = -1;
  int videoPid_ = -1;
  int64_t tablesAt_ = -1;  // the PAT since the last video packet
  uint64_t keyFrames_ = 0;
};
