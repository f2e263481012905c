"""A build tree named by the commit of the source it was configured from, as the results name builds: never by
where the tree lies on a machine."""
import os
import subprocess


def build_commit(build):
    """The short commit of the build's source tree, with "+changes" when that tree has uncommitted changes to its
    tracked files; "an unknown commit" when the build names no source in git."""
    source = None
    try:
        with open(os.path.join(build, "CMakeCache.txt"), errors="replace") as cache:
            for line in cache:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    source = line.split("=", 1)[1].strip()
                    break
    except OSError:
        pass
    if not source:
        return "an unknown commit"

    def git(*arguments):
        return subprocess.run(["git", "-C", source, *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)

    head = git("rev-parse", "--short", "HEAD")
    if head.returncode != 0:
        return "an unknown commit"
    changed = git("status", "--porcelain", "--untracked-files=no").stdout.strip()
    return head.stdout.strip() + ("+changes" if changed else "")
