#pragma once

// The two cache policies responses carry in their extra header.
inline constexpr const char* kNoCacheHeader = "Cache-Control: no-transform,public,max-age=0,s-maxage=0";
inline constexpr const char* kDayCacheHeader =
    "Cache-Control: no-transform,public,max-age=86400,s-maxage=900";
