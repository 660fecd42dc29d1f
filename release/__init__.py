"""The release tooling: the release, the self-test kit and the check of a release against its
source, started by scripts/release.sh, scripts/windows-kit.sh and scripts/verify-release.sh."""
