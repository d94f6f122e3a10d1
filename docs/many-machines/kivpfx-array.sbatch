#!/usr/bin/env bash
# A Slurm job array, one task per shard:  sbatch --export=SHARE=/srv/certs,PASSWORD_FILE=$HOME/.pfx-pass kivpfx-array.sbatch
#SBATCH --job-name=kivpfx
#SBATCH --array=0-3
#SBATCH --cpus-per-task=2
#SBATCH --output=kivpfx-%a.log
set -euo pipefail
kivpfx protect --quiet --json --jobs "${SLURM_CPUS_PER_TASK:-1}" --password-file "$PASSWORD_FILE" \
  --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" "$SHARE" > "report-$SLURM_ARRAY_TASK_ID.json"
