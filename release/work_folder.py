"""The run's work folder, in the temporary folder, and every file and folder its steps write
there, named once: whether two steps could write the same file, and what a failed run leaves
(nothing: the folder is removed whole, the logs it names kept beside it), is read here."""

from __future__ import annotations

from pathlib import Path


class WorkFolder:
    def __init__(self, root: Path) -> None:
        self.root = root

    # Every command's.
    @property
    def tmp(self) -> Path:
        """The steps' own TMPDIR (windres leaves files behind where a path holds "&")."""
        return self.root / "tmp"

    @property
    def sources(self) -> Path:
        """The checkout's tracked files, copied for the build."""
        return self.root / "sources"

    @property
    def build(self) -> Path:
        return self.root / "build"

    def package(self, zip_name: str) -> Path:
        """The zip's top folder, as it is zipped."""
        return self.root / zip_name

    def zip(self, zip_name: str) -> Path:
        return self.root / f"{zip_name}.zip"

    @property
    def parts(self) -> Path:
        """The parts of other packages that went into the exe, one file each, for objdump."""
        return self.root / "parts"

    # Signing and judging a signature.
    @property
    def roots(self) -> Path:
        """LAUNCHER_SIGN_CA_FILE's copy, read once."""
        return self.root / "roots.pem"

    @property
    def leaf(self) -> Path:
        """openssl verify's certificate, and the chain it is given."""
        return self.root / "leaf.pem"

    @property
    def intermediates(self) -> Path:
        return self.root / "intermediates.pem"

    @property
    def sign_log(self) -> Path:
        return self.root / "sign.log"

    @property
    def unstamped(self) -> Path:
        """The same signing without a time stamp, which tells whether the authority failed."""
        return self.root / "unstamped.exe"

    @property
    def signature_removed(self) -> Path:
        return self.root / "signature-removed.exe"

    @property
    def token_check(self) -> Path:
        return self.root / "token-check.json"

    @property
    def signing_certificates(self) -> Path:
        return self.root / "signing-certificates.pem"

    # verify-release's.
    @property
    def source(self) -> Path:
        """The commit's own tree."""
        return self.root / "source"

    @property
    def exe_to_check(self) -> Path:
        return self.root / "exe-to-check.exe"

    @property
    def exe_as_signed(self) -> Path:
        """The exe to check without the bytes after its certificate table."""
        return self.root / "exe-as-signed.exe"

    @property
    def unsigned_release(self) -> Path:
        """The commit's release, unsigned: its dist folder (its log beside it)."""
        return self.root / "unsigned"

    @property
    def signed_release(self) -> Path:
        """The commit's release given the signed exe."""
        return self.root / "signed"

    @property
    def as_signed_zip(self) -> Path:
        return self.root / "as-signed.zip"
