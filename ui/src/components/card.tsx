// Card family: the framed sections of the workspaces, settings, podcast and slides views.
import type { HTMLAttributes } from "react";
import { cn } from "./cn";

type DivProps = HTMLAttributes<HTMLDivElement>;

export function Card({ className, ...rest }: DivProps) {
  return (
    <div
      className={cn("rounded-xl border bg-card text-card-foreground shadow-low", className)}
      {...rest}
    />
  );
}

export function CardHeader({ className, ...rest }: DivProps) {
  return <div className={cn("flex flex-col gap-1.5 p-5", className)} {...rest} />;
}

export function CardTitle({ className, ...rest }: DivProps) {
  return <div className={cn("font-semibold leading-none tracking-tight", className)} {...rest} />;
}

export function CardDescription({ className, ...rest }: HTMLAttributes<HTMLParagraphElement>) {
  return <p className={cn("text-sm text-muted-foreground", className)} {...rest} />;
}

export function CardContent({ className, ...rest }: DivProps) {
  return <div className={cn("p-5 pt-0", className)} {...rest} />;
}

export function CardFooter({ className, ...rest }: DivProps) {
  return <div className={cn("flex items-center p-5 pt-0", className)} {...rest} />;
}
