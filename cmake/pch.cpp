// The translation unit the shared precompiled headers are compiled with; it holds nothing itself.
